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
            long long value = longs >= 2   ? va_arg(args, long long)
                              : longs == 1 ? va_arg(args, long)
                                           : va_arg(args, int);
            put_number(&text, value, width, pad);
        } else if (*at == 's') {
            const char* string = va_arg(args, const char*);
            for (std::size_t n = 0; n < precision && string[n] != '\0'; ++n) {
                put(&text, string[n]);
            }
        } else if (*at == '%') {
            put(&text, '%');
        } else {
            break; // no other conversion is used: the text ends here
        }
    }
    if (size > 0) {
        out[text.length < size ? text.length : size - 1] = '\0';
    }
    return text.length;
}

// On x86 the memory functions are the processor's string instructions, which take a byte (or
// four) in one step where a loop takes several; elsewhere (the unit tests on other hosts) plain
// loops. The direction flag is clear, as the calling convention has it.
#if defined(__i386__) || defined(__x86_64__)
#define VORLIST_STRING_INSTRUCTIONS 1
#endif

const void* find_byte(const void* bytes, int byte, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
#if defined(VORLIST_STRING_INSTRUCTIONS)
    // With no byte to look at, scasb sets no flag: that case is answered first.
    if (size == 0) {
        return nullptr;
    }
    bool found = false;
    // It reads the bytes: "memory", so that no store to them is moved past it.
    asm("repne scasb"
        : "+D"(at), "+c"(size), "=@ccz"(found)
        : "a"(static_cast<unsigned char>(byte))
        : "memory");
    return found ? at - 1 : nullptr;
#else
    for (std::size_t n = 0; n < size; ++n) {
        if (at[n] == static_cast<unsigned char>(byte)) {
            return at + n;
        }
    }
    return nullptr;
#endif
}

void* copy_bytes(void* to, const void* from, std::size_t size) {
#if defined(VORLIST_STRING_INSTRUCTIONS)
    // Four bytes a step, then the one to three left.
    void* out = to;
    std::size_t words = size / 4;
    std::size_t rest = size % 4;
    asm volatile("rep movsl\n\t"
                 "movl %k3, %k2\n\t"
                 "rep movsb"
                 : "+D"(out), "+S"(from), "+c"(words)
                 : "r"(rest)
                 : "memory");
#else
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = in[n];
    }
#endif
    return to;
}

void* move_bytes(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    // A copy forward never overwrites a byte before it is read where the bytes move down; only
    // a move up into an overlap copies from the end.
    if (out <= in || out >= in + size) {
        return copy_bytes(to, from, size);
    }
#if defined(VORLIST_STRING_INSTRUCTIONS)
    out += size - 1;
    in += size - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(out), "+S"(in), "+c"(size)
                 :
                 : "memory");
#else
    while (size > 0) {
        --size;
        out[size] = in[size];
    }
#endif
    return to;
}

void* fill_bytes(void* to, int byte, std::size_t size) {
#if defined(VORLIST_STRING_INSTRUCTIONS)
    void* out = to;
    asm volatile("rep stosb"
                 : "+D"(out), "+c"(size)
                 : "a"(static_cast<unsigned char>(byte))
                 : "memory");
#else
    auto* out = static_cast<unsigned char*>(to);
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = static_cast<unsigned char>(byte);
    }
#endif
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
