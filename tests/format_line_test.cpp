// format_line: tabs, control bytes, the NUL end and the cut at 512 characters.
#include "listing_writer.hpp"
#include "byte_scan.hpp"
#include "test_support.hpp"

#include <array>
#include <string>

namespace {

// Checks format_line against a table of chunks and the listing text expected for each, then
// against one overlong chunk. Buffers are filled with a marker byte first, so a missing NUL or a
// write past the line shows up. Where SSE2 is built in, the wide copy routines are also compared
// with the portable ones, for every byte value at a range of positions and sizes.
struct format_case {
    const char* name;
    std::string chunk;
    std::string line;
};

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Defined ahead of the table because its rows copy them during start-up, which runs in order of
// definition. 64 tabs fill 64 * 8 = 512 columns; 63 fill 504 and leave room for 8 more characters.
const std::string blanks_512(512, ' ');
const std::string blanks_504(504, ' ');

const format_case format_cases[] = {
    // plain text and line ends
    {"empty", "", ""},
    {"plain_with_lf", "abc\n", "abc\n"},
    {"plain_without_lf", "abc", "abc"},
    {"all_printable", " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\n",
     " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\n"},
    // tabs
    {"tab_at_column_0", "\tx\n", "        x\n"},
    {"tab_at_column_7", "abcdefg\tx\n", "abcdefg x\n"},
    {"tab_after_two", "ab\tx\n", "ab      x\n"},
    {"tab_at_column_8", "abcdefgh\tx", "abcdefgh        x"},
    {"two_tabs", "\t\tx", "                x"},
    {"tab_at_end", "a\t", "a       "},
    // bytes that are not printable
    {"control_bytes", std::string("\x01\x08\x0b\x0c\x0d\x1a\x1b\x1f|\n", 10), "????????|\n"},
    {"del_and_high_bytes",
     "a\x7f\x80\xa0\xfe\xff"
     "b",
     "a?????b"},
    {"control_inside_long_run",
     "0123456789abcdef0123456789\x05"
     "abcdef0123456789abcdef\n",
     "0123456789abcdef0123456789?abcdef0123456789abcdef\n"},
    // the chunk's text ends at its first NUL, its LF included
    {"nul_ends_text", std::string("ab\0cd\n", 6), "ab"},
    {"nul_first", std::string("\0abc\n", 5), ""},
    // the cut at 512 characters
    {"64_tabs_lose_the_lf", repeat("\t", 64) + "x\n", blanks_512},
    {"lf_as_512th_character_kept", repeat("\t", 63) + "abcdefg\n", blanks_504 + "abcdefg\n"},
    {"text_past_512_dropped", repeat("\t", 63) + "abcdefghij\n", blanks_504 + "abcdefgh"},
    {"511_plain_characters", std::string(511, 'x'), std::string(511, 'x')},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// format_case.
void PrintTo(const format_case& row, std::ostream* out) {
    *out << row.name;
}

class format_line_table : public ::testing::TestWithParam<format_case> {};

TEST_P(format_line_table, gives_the_listing_text) {
    const format_case& row = GetParam();
    std::array<char, line_size + 8> line{};
    // The braces above zero the array, which would let the check for a closing NUL pass even if
    // format_line wrote none.
    line.fill('#');
    // The chunk as the reader leaves it: its NUL, then what an earlier chunk left behind.
    std::string chunk = row.chunk + '\0' + std::string(scan_padding, '\t');
    std::size_t length = format_line(chunk.data(), line.data());
    EXPECT_TRUE(same_bytes(row.line, std::string(line.data(), length)));
    EXPECT_EQ(line[length], '\0');
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, format_line_table, ::testing::ValuesIn(format_cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(format_line, never_writes_past_its_line_for_any_chunk_length) {
    // The tabs alone would reach column 800, so the cut falls among them, after the 64th, with
    // plain text still to come.
    std::string chunk =
        repeat("\t", 100) + repeat("y", 2000) + '\0' + std::string(scan_padding, 'z');
    std::array<char, line_size + 8> line{};
    line.fill('#');
    std::size_t length = format_line(chunk.data(), line.data());
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(line[512], '\0');
    // The first byte past the line proper must still hold the filler.
    EXPECT_EQ(line[line_size], '#');
}

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
// The wide scans must agree with the byte-at-a-time ones wherever the odd byte stands.
TEST(byte_scan, wide_scans_agree_with_the_plain_loops) {
    for (int odd = 0; odd < 256; ++odd) {
        for (std::size_t size = 0; size <= 40; ++size) {
            // The round with at equal to size puts in no odd byte, so a clean run is compared too.
            for (std::size_t at = 0; at <= size; ++at) {
                std::string bytes(size + scan_padding, 'a');
                if (at < size) {
                    bytes[at] = static_cast<char>(odd);
                }
                // The wide copy gets padding in its output as well, since it may store beyond
                // size; the narrow one gets exactly size bytes.
                std::string wide(size + scan_padding, '#');
                std::string narrow(size, '#');
                std::size_t took = copy_line_sse2(bytes.data(), size, wide.data());
                ASSERT_EQ(took, copy_line_portable(bytes.data(), size, narrow.data()))
                    << "byte " << odd << " at " << at << " of " << size;
                // Only the bytes reported as taken must match; what lies after them may differ.
                ASSERT_EQ(wide.substr(0, took), narrow.substr(0, took));
                if (at < scan_block) {
                    std::string block_wide(scan_block, '#');
                    std::string block_narrow(scan_block, '#');
                    ASSERT_EQ(copy_block_sse2(bytes.data(), block_wide.data()),
                              copy_block_portable(bytes.data(), block_narrow.data()))
                        << "byte " << odd << " at " << at;
                    ASSERT_EQ(block_wide, block_narrow);
                    // The block copy must carry over the whole block unchanged, the odd byte and
                    // those after it included.
                    ASSERT_EQ(block_wide, bytes.substr(0, scan_block));
                }
            }
        }
    }
}
#endif

} // namespace
