// The little of a C library that vorlist needs on DOS.
#include "platform/dos/runtime.hpp"

namespace dos_runtime {

// Gets the quotient and remainder from three 32-bit divisions, carrying each remainder into the
// next. For n = 4294967296, high is 1 and low 0: the steps 65536 and 393216 give 6553 and 39321,
// together 429496729, remainder 6.
std::uint64_t divide_by_ten(std::uint64_t n, unsigned* remainder) {
    auto high = static_cast<std::uint32_t>(n >> 32);
    auto low = static_cast<std::uint32_t>(n);
    // Long division in steps of 16 bits, each dividend below 10 * 65536.
    std::uint32_t quotient_high = high / 10;
    std::uint32_t rest = high % 10;
    std::uint32_t step = rest << 16 | low >> 16;
    std::uint32_t quotient_middle = step / 10;
    step = (step % 10) << 16 | (low & 0xFFFFu);
    std::uint32_t quotient_low = step / 10;
    *remainder = step % 10;
    // Each step is below 655360, so the middle and low quotients fit 16 bits and the parts cannot
    // overlap.
    return std::uint64_t{quotient_high} << 32 | quotient_middle << 16 | quotient_low;
}

namespace {

// Puts one byte of the text at its place, if it fits.
struct text_out {
    char* out;
    std::size_t size;
    // Counts the characters the whole text needs, so it can pass size.
    std::size_t length;
};

// The last byte of out is left for the NUL that format_text writes. The length grows even when
// nothing is stored, which is how the caller learns of a cut.
void put(text_out* text, char c) {
    if (text->length + 1 < text->size) {
        text->out[text->length] = c;
    }
    ++text->length;
}

void put_number(text_out* text, long long value, std::size_t width, char pad) {
    // A 64-bit magnitude has at most 20 decimal digits.
    char digits[24];
    std::size_t count = 0;
    bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so that the smallest value turns too.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Runs at least once, so that zero gives "0". The digits come lowest first and are put out
    // backwards below.
    do {
        unsigned digit = 0;
        magnitude = divide_by_ten(magnitude, &digit);
        digits[count++] = static_cast<char>('0' + digit);
    } while (magnitude != 0);
    std::size_t length = count + (negative ? 1 : 0);
    // The sign goes before zeros but after spaces: -5 in width 4 is "-005" or "  -5".
    if (negative && pad == '0') {
        put(text, '-');
    }
    for (; length < width; ++length) {
        put(text, pad);
    }
    if (negative && pad != '0') {
        put(text, '-');
    }
    while (count > 0) {
        put(text, digits[--count]);
    }
}

} // namespace

// Gives the length of the uncut text, without the NUL: 12345 through "%d" with size 4 leaves "123"
// in out and returns 5.
std::size_t format_text(char* out, std::size_t size, const char* format, std::va_list args) {
    text_out text{out, size, 0};
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            put(&text, *at);
            continue;
        }
        ++at;
        char pad = ' ';
        if (*at == '0') {
            pad = '0';
            ++at;
        }
        std::size_t width = 0;
        for (; *at >= '0' && *at <= '9'; ++at) {
            width = width * 10 + static_cast<std::size_t>(*at - '0');
        }
        // The largest value stands for no limit; a negative precision argument keeps it.
        std::size_t precision = static_cast<std::size_t>(-1);
        if (at[0] == '.' && at[1] == '*') {
            int given = va_arg(args, int);
            precision = given < 0 ? precision : static_cast<std::size_t>(given);
            at += 2;
        }
        int longs = 0;
        for (; *at == 'l'; ++at) {
            ++longs;
        }
        if (*at == 'd') {
            // The type read must match the argument passed, or the later arguments are read from
            // the wrong place.
            long long value = longs >= 2   ? va_arg(args, long long)
                              : longs == 1 ? va_arg(args, long)
                                           : va_arg(args, int);
            put_number(&text, value, width, pad);
        } else if (*at == 's') {
            const char* string = va_arg(args, const char*);
            // The limit is tested before the byte is read, so a string cut by its precision needs
            // no NUL.
            for (std::size_t n = 0; n < precision && string[n] != '\0'; ++n) {
                put(&text, string[n]);
            }
        } else if (*at == '%') {
            put(&text, '%');
        } else {
            // Also taken when the format ends just after '%', before the loop could step past its
            // NUL.
            break; // no other conversion is used: the text ends here
        }
    }
    // With size 0 nothing is written, so out may then be null.
    if (size > 0) {
        out[text.length < size ? text.length : size - 1] = '\0';
    }
    return text.length;
}

const void* find_byte(const void* bytes, int byte, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t n = 0; n < size; ++n) {
        if (at[n] == static_cast<unsigned char>(byte)) {
            return at + n;
        }
    }
    return nullptr;
}

void* copy_bytes(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = in[n];
    }
    return to;
}

void* move_bytes(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    // Copying upwards is right for overlapping ranges only when the target starts no higher than
    // the source; otherwise the last byte must go first, before it is overwritten.
    if (out <= in) {
        return copy_bytes(to, from, size);
    }
    while (size > 0) {
        --size;
        out[size] = in[size];
    }
    return to;
}

void* fill_bytes(void* to, int byte, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = static_cast<unsigned char>(byte);
    }
    return to;
}

std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

std::size_t span_without(const char* text, const char* stops) {
    std::size_t length = 0;
    while (text[length] != '\0' && find_char(stops, text[length]) == nullptr) {
        ++length;
    }
    return length;
}

const char* find_char(const char* text, int c) {
    for (;; ++text) {
        // Tested before the end, so that a search for NUL finds the terminator.
        if (*text == static_cast<char>(c)) {
            return text;
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

int compare_texts(const char* first, const char* second) {
    // Checking first for NUL is enough: where second ends sooner, the bytes differ.
    while (*first != '\0' && *first == *second) {
        ++first;
        ++second;
    }
    // Compared as unsigned, bytes from 0x80 up sort after ASCII.
    return static_cast<unsigned char>(*first) - static_cast<unsigned char>(*second);
}

} // namespace dos_runtime
