// The DOS build's own runtime, held to the host's C library: the 64-bit division by ten, the
// formatted output vorlist uses, the byte and string helpers, and the ctz in two halves.
#include "scan/byte_scan.hpp"
#include "platform/dos/runtime.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

using namespace dos_runtime;

// Gives the same input to a dos_runtime function and to its C library counterpart, or the
// language's own operator, and compares the results, so that few expected values are written by
// hand. Functions that write get two buffers with the same contents, compared whole where a stray
// byte matters. The last test needs no counterpart, since it builds each mask around a bit whose
// place it knows.
TEST(dos_runtime, divides_by_ten_as_the_compiler_does) {
    std::uint64_t n = 0x9E3779B97F4A7C15u;
    // Edges for a division done in parts: around one ten, where the low 32 bits fill up or carry,
    // and at the top. 0xA00000000 is ten times 2 to the 32nd, so its quotient has an empty low
    // half; 18446744073709551610 is the greatest multiple of ten that fits.
    std::uint64_t values[] = {0,
                              1,
                              9,
                              10,
                              99,
                              0xFFFFFFFFu,
                              0x100000000u,
                              0x100000009u,
                              0xA00000000u,
                              std::numeric_limits<std::uint64_t>::max(),
                              std::uint64_t{1} << 63,
                              18446744073709551610u};
    for (std::uint64_t value : values) {
        // No remainder by ten can be 99, so a remainder never stored is noticed.
        unsigned remainder = 99;
        EXPECT_EQ(divide_by_ten(value, &remainder), value / 10) << value;
        EXPECT_EQ(remainder, value % 10) << value;
    }
    for (int i = 0; i < 100000; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same in each run and a failing value
        // comes up again.
        n = n * 6364136223846793005u + 1442695040888963407u;
        // The shift of 0 to 63 bits gives values of every magnitude, not only ones near the top of
        // the range.
        std::uint64_t value = n >> (i % 64);
        unsigned remainder = 99;
        ASSERT_EQ(divide_by_ten(value, &remainder), value / 10) << value;
        ASSERT_EQ(remainder, value % 10) << value;
    }
}

// format_text with the arguments, beside the host's vsnprintf, into buffers of the given size.
std::string formatted(std::size_t size, const char* format, ...) {
    // One byte more than the functions are told of: its '#' must survive, and a size of 0 still
    // has a buffer to point to.
    std::string ours(size + 1, '#');
    std::string theirs(size + 1, '#');
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first call uses up args, so the second needs a copy made before it, with a va_end of its
    // own.
    va_copy(again, args);
    std::size_t length = format_text(ours.data(), size, format, args);
    int their_length = std::vsnprintf(theirs.data(), size, format, again);
    va_end(again);
    va_end(args);
    EXPECT_EQ(static_cast<int>(length), their_length) << format;
    // The whole buffers are compared, so the bytes behind the NUL must be left untouched too.
    EXPECT_EQ(ours, theirs) << format;
    return ours;
}

TEST(dos_runtime, formats_as_the_c_library_does) {
    // The text is 17 characters, and the 18th compared is its NUL, which the explicit length keeps
    // in the string.
    EXPECT_EQ(formatted(30, "%d-%s-%d   %d:%02d", 7, "MAR", 1990, 9, 5).substr(0, 18),
              std::string("7-MAR-1990   9:05\0", 18));
    formatted(30, "%d-%s-%d   %d:%02d", 31, "???", 2107, 31, 63);
    formatted(30, "%d:%02d|%02d|%02d", 0, 0, 10, 123);
    // The least int has no positive counterpart, so printing it by plain negation would overflow.
    formatted(30, "%d %d %d", -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    for (std::int64_t count :
         {std::int64_t{0}, std::int64_t{32768}, std::int64_t{8405027},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        formatted(160, "%" PRId64 " lines read from %s\n", count, "T.SRC");
    }
    // The precision takes five characters of the name, giving "ADDER.lst".
    formatted(80, "%.*s.lst", 5, "ADDER.SRC");
    formatted(80, "%.*s", 70, std::string(100, 'N').c_str());
    formatted(80, "%.*s", 70, "short");
    formatted(80, "100%% %s", "");
    // Cut short: as much as fits, and the NUL; the length is the whole text's.
    formatted(8, "output written to file %s\n", "T.lst");
    // Room for the NUL alone, while the length is still 5; with size 0 below, not even the NUL is
    // written and the length is 12.
    formatted(1, "%d", 12345);
    formatted(0, "%s", "nothing fits");
}

TEST(dos_runtime, byte_and_string_helpers_agree_with_the_c_library) {
    const char text[] = "ab\0cd\ref\n";
    // 0x100 + 'c' must find the 'c', as memchr looks only at the low byte; 'z' is not there, and
    // the 0 lies inside the text.
    for (int byte : {int{'a'}, int{'b'}, 0, int{'\r'}, int{'\n'}, int{'z'}, 0x100 + 'c'}) {
        EXPECT_EQ(find_byte(text, byte, sizeof text - 1), std::memchr(text, byte, sizeof text - 1))
            << byte;
    }
    EXPECT_EQ(find_byte(text, 'a', 0), nullptr);
    // Each move of nine bytes overlaps its source, upward or downward. The furthest ends at byte
    // 14, so the NUL at 15 stays for the string comparison.
    for (std::size_t from : {0u, 3u}) {
        for (std::size_t to : {0u, 1u, 5u}) {
            char ours[16] = "0123456789abcde";
            char theirs[16] = "0123456789abcde";
            move_bytes(ours + to, ours + from, 9);
            std::memmove(theirs + to, theirs + from, 9);
            EXPECT_STREQ(ours, theirs) << from << " to " << to;
        }
    }
    char copy[8] = {};
    EXPECT_EQ(copy_bytes(copy, "abcdefg", 7), copy);
    EXPECT_STREQ(copy, "abcdefg");
    EXPECT_EQ(fill_bytes(copy, 'z', 3), copy);
    EXPECT_STREQ(copy, "zzzdefg");
    for (const char* each : {"", "a", "ADDER.SRC", "C:\\WORK.2\\ADDER.SRC", "..\\LIB"}) {
        EXPECT_EQ(text_length(each), std::strlen(each)) << each;
        EXPECT_EQ(span_without(each, "."), std::strcspn(each, ".")) << each;
        EXPECT_EQ(span_without(each, "\\/:"), std::strcspn(each, "\\/:")) << each;
        EXPECT_EQ(find_char(each, '.'), std::strchr(each, '.')) << each;
        // The terminator counts as part of the string, so seeking it gives its place and not null.
        EXPECT_EQ(find_char(each, '\0'), std::strchr(each, '\0')) << each;
    }
    for (const char* first : {"", "A", "AB", "C:\\X.LST", "C:\\X.LSU", "\xe9"}) {
        for (const char* second : {"", "A", "AB", "C:\\X.LST", "\xe9"}) {
            int ours = compare_texts(first, second);
            int theirs = std::strcmp(first, second);
            // Only the signs are compared, as strcmp promises no particular value. "\xe9" must
            // sort after "A", which needs the bytes compared as unsigned.
            EXPECT_EQ(ours < 0, theirs < 0) << first << " " << second;
            EXPECT_EQ(ours == 0, theirs == 0) << first << " " << second;
        }
    }
}

// The memory functions take four bytes a step where they can: every size up to a few steps past
// that, from and to every place within a word, overlapping both ways, beside the C library's.
TEST(dos_runtime, memory_functions_agree_with_the_c_library_at_every_size_and_place) {
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?";
    for (std::size_t size = 0; size <= 19; ++size) {
        for (std::size_t from = 0; from < 4; ++from) {
            for (std::size_t to = 0; to < 8; ++to) {
                std::string ours = text;
                std::string theirs = text;
                // The source ends by byte 22 and the target starts at 32 or later, so the two
                // never overlap, as memcpy requires; the target ends by 58 of the 64 characters.
                EXPECT_EQ(copy_bytes(ours.data() + 32 + to, ours.data() + from, size),
                          ours.data() + 32 + to);
                std::memcpy(theirs.data() + 32 + to, theirs.data() + from, size);
                EXPECT_EQ(ours, theirs) << "copy " << size << " from " << from << " to " << to;
                // Both ways over the same bytes: to lies before from, then after it.
                for (auto [out, in] : {std::pair{to, from + 4}, std::pair{from + 4, to}}) {
                    // The copy or move before this changed both strings, so each move starts from
                    // fresh text.
                    ours = text;
                    theirs = text;
                    EXPECT_EQ(move_bytes(ours.data() + out, ours.data() + in, size),
                              ours.data() + out);
                    std::memmove(theirs.data() + out, theirs.data() + in, size);
                    EXPECT_EQ(ours, theirs) << "move " << size << " from " << in << " to " << out;
                }
            }
            std::string ours = text;
            std::string theirs = text;
            EXPECT_EQ(fill_bytes(ours.data() + from, 0x8E, size), ours.data() + from);
            std::memset(theirs.data() + from, 0x8E, size);
            EXPECT_EQ(ours, theirs) << "fill " << size << " at " << from;
            // The byte sought at each place of the bytes looked at, and just past them.
            for (std::size_t at = 0; at <= size; ++at) {
                // One byte more than is searched: with at equal to size the sought byte lies just
                // outside, and both functions must give null.
                std::string bytes(from + size + 1, '.');
                bytes[from + at] = '\xE9';
                EXPECT_EQ(find_byte(bytes.data() + from, 0xE9, size),
                          std::memchr(bytes.data() + from, 0xE9, size))
                    << "find " << size << " at " << at;
            }
        }
    }
}

TEST(dos_runtime, counts_the_lowest_bit_in_two_halves) {
    for (std::size_t at = 0; at < 64; ++at) {
        for (scan_mask above : {scan_mask{0}, ~scan_mask{0}, scan_mask{0x8000000000000000u}}) {
            // Two shifts, because at 63 a single shift by 64 would be undefined. With at 3 and all
            // bits above set, the mask is all ones but for its lowest three bits.
            scan_mask mask = (above << at << 1) | scan_mask{1} << at;
            if (at == 63) {
                mask = scan_mask{1} << 63;
            }
            // From place 32 on the low half is zero, so the count must go on in the high half. The
            // mask is never zero here.
            EXPECT_EQ(lowest_bit_in_halves(mask), at) << mask;
            EXPECT_EQ(lowest_bit(mask), at) << mask;
        }
    }
}

} // namespace
