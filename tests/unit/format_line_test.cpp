// format_line: the chunk's end, tabs, control bytes, the NUL end and the cut at 512 characters.
#include "listing/listing_writer.hpp"
#include "scan/byte_scan.hpp"
#include "listing/listing_scan.hpp"
#include "fuzz_checks.hpp"
#include "test_support.hpp"

#include <array>
#include <cstdlib>
#include <string>

namespace {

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

void PrintTo(const format_case& row, std::ostream* out) {
    *out << row.name;
}

class format_line_table : public ::testing::TestWithParam<format_case> {};

// Formats the chunk at the start of text, which stands in a buffer as the reader's does: what
// an earlier text left behind follows it. Gives the line; the chunk's size goes to *chunk_size.
std::string formatted(const std::string& text, std::size_t* chunk_size, char left = '\t') {
    std::array<char, line_size + 8> line{};
    line.fill('#');
    std::string buffer = text + std::string(scan_padding, left);
    std::size_t length = format_line(buffer.data(), text.size(), line.data(), chunk_size);
    EXPECT_EQ(line[length], '\0');
    EXPECT_LE(*chunk_size, text.size());
    return std::string(line.data(), length);
}

TEST_P(format_line_table, gives_the_listing_text) {
    const format_case& row = GetParam();
    std::size_t chunk_size = 0;
    EXPECT_TRUE(same_bytes(row.line, formatted(row.chunk, &chunk_size)));
    EXPECT_EQ(chunk_size, row.chunk.size()) << "each row is one whole chunk";
}

INSTANTIATE_TEST_SUITE_P(cases, format_line_table, ::testing::ValuesIn(format_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the chunk ends in a longer text, and what its line shows.
struct chunk_case {
    const char* name;
    std::string text;
    std::size_t chunk_size;
    std::string line;
};

const chunk_case chunk_cases[] = {
    {"first_of_two_lines", "ab\ncd\n", 3, "ab\n"},
    {"empty_line_first", "\nx\n", 1, "\n"},
    {"no_lf_to_the_end", "abc", 3, "abc"},
    {"511_characters_at_most", repeat("x", 600) + "\n", 511, repeat("x", 511)},
    {"lf_as_511th_character", repeat("x", 510) + "\nyz", 511, repeat("x", 510) + "\n"},
    // a CR LF is the line end, one character
    {"cr_lf", "ab\r\ncd\r\n", 4, "ab\n"},
    {"cr_lf_alone", "\r\nx", 2, "\n"},
    {"cr_lf_as_511th_character", repeat("z", 510) + "\r\nq", 512, repeat("z", 510) + "\n"},
    {"cr_lf_past_511_characters", repeat("z", 511) + "\r\n", 511, repeat("z", 511)},
    {"cr_at_the_end_of_the_text", "ab\r", 3, "ab?"},
    {"cr_not_before_lf", "a\rb\n", 4, "a?b\n"},
    // the rest of a chunk cut short, its line end included, is not shown
    {"nul_then_lf", std::string("ab\0cd\nef\n", 9), 6, "ab"},
    {"nul_then_cr_lf", std::string("\0c\r\nd", 6), 4, ""},
    {"nul_in_a_long_line", std::string("a\0", 2) + repeat("b", 700), 511, "a"},
    {"full_line_then_lf", repeat("\t", 64) + "xy\nz\n", 67, blanks_512},
    {"full_line_then_cr_lf_parted_by_511", repeat("\t", 64) + repeat("w", 446) + "\r\n", 512,
     blanks_512},
};

void PrintTo(const chunk_case& row, std::ostream* out) {
    *out << row.name;
}

class chunk_table : public ::testing::TestWithParam<chunk_case> {};

TEST_P(chunk_table, ends_where_the_chunk_ends) {
    const chunk_case& row = GetParam();
    std::size_t chunk_size = 0;
    EXPECT_TRUE(same_bytes(row.line, formatted(row.text, &chunk_size)));
    EXPECT_EQ(chunk_size, row.chunk_size);
    // What lies past the text is never looked at, not even an LF after a last CR.
    std::size_t past_size = 0;
    EXPECT_EQ(formatted(row.text, &past_size, '\n'), row.line);
    EXPECT_EQ(past_size, row.chunk_size);
}

INSTANTIATE_TEST_SUITE_P(cases, chunk_table, ::testing::ValuesIn(chunk_cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(format_line, never_writes_past_its_line_for_any_chunk_length) {
    std::string text = repeat("\t", 100) + repeat("y", 2000) + std::string(scan_padding, 'z');
    std::array<char, line_size + 8> line{};
    line.fill('#');
    std::size_t chunk_size = 0;
    std::size_t length = format_line(text.data(), 2100, line.data(), &chunk_size);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(chunk_size, 511u);
    EXPECT_EQ(line[512], '\0');
    EXPECT_EQ(line[line_size], '#');
}

// Checks the text's first chunk against the model (fuzz_checks, which shares no code with
// format_line): "" if they agree.
std::string model_check(const std::string& text) {
    return check_format_line(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Every place in and around each block, where the wide copies meet the odd bytes one by one:
// one odd byte at every place of texts of every length up to past a chunk.
TEST(format_line, agrees_with_the_model_for_one_odd_byte_anywhere) {
    const std::string odd_bytes[] = {"\t", "\x01", "\r", "\r\n", std::string(1, '\0'), "\n"};
    for (std::size_t size = 0; size <= 600; ++size) {
        ASSERT_EQ(model_check(std::string(size, 'x')), "") << size << " plain";
        for (const std::string& odd : odd_bytes) {
            for (std::size_t at = 0; at + odd.size() <= size; ++at) {
                std::string text(size, 'x');
                text.replace(at, odd.size(), odd);
                ASSERT_EQ(model_check(text), "")
                    << "byte " << int(odd[0]) << " at " << at << " of " << size;
            }
        }
    }
}

// Runs of tabs that take the line up to and past its cut at 512, with text after them.
TEST(format_line, agrees_with_the_model_for_runs_of_tabs_up_to_the_cut) {
    for (std::size_t tabs = 1; tabs <= 66; ++tabs) {
        for (std::size_t rest = 0; tabs + rest <= 600; ++rest) {
            std::string text = repeat("\t", static_cast<int>(tabs)) + std::string(rest, 'x');
            ASSERT_EQ(model_check(text), "") << tabs << " tabs, " << rest << " more";
            text += '\n';
            ASSERT_EQ(model_check(text), "") << tabs << " tabs, " << rest << " more and LF";
        }
    }
}

// Each scan path this processor runs formats text as the one the listing takes, which the
// tests above hold to the model: odd bytes and runs of tabs at every place of texts of up to
// past a chunk, with other bytes past them.
TEST(scan_paths, every_path_formats_as_the_chosen_one) {
    std::size_t count = 0;
    const listing_scan_path* const* paths = runnable_scan_paths(&count);
    ASSERT_GE(count, 1u);
    const std::string odd_bytes[] = {"\t",
                                     "\x01",
                                     "\x1f",
                                     " ",
                                     "~",
                                     "\x7f",
                                     "\x80",
                                     "\xff",
                                     "\r",
                                     "\r\n",
                                     std::string(1, '\0'),
                                     "\n",
                                     "\t\t\t\t\t\t\t\t"};
    auto formatted_by = [](const listing_scan_path& path, const std::string& text) {
        std::string buffer = text + std::string(scan_padding, '\n');
        std::string line(line_size, '#');
        std::size_t chunk_size = 0;
        std::size_t length = path.format_line(buffer.data(), text.size(), &line[0], &chunk_size);
        return std::to_string(chunk_size) + ":" + line.substr(0, length + 1);
    };
    for (std::size_t size = 0; size <= 600; size += size < 140 ? 1 : 7) {
        for (const std::string& odd : odd_bytes) {
            for (std::size_t at = 0; at + odd.size() <= size; ++at) {
                std::string text(size, 'x');
                text.replace(at, odd.size(), odd);
                std::string chosen = formatted_by(chosen_scan_path(), text);
                for (std::size_t n = 0; n < count; ++n) {
                    ASSERT_EQ(formatted_by(*paths[n], text), chosen)
                        << paths[n]->name << ": byte " << int(odd[0]) << " at " << at << " of "
                        << size;
                }
            }
        }
    }
}

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
// The wide block copy marks every byte but 0x20 to 0x7E, wherever it stands, and copies the
// block as it is.
TEST(byte_scan, wide_and_plain_block_copies_agree) {
    for (int odd = 0; odd < 256; ++odd) {
        for (std::size_t at = 0; at < scan_block; ++at) {
            std::string bytes(scan_block, 'a');
            bytes[at] = static_cast<char>(odd);
            std::string wide(scan_block, '#');
            scan_mask marked = odd >= 0x20 && odd <= 0x7E ? 0 : scan_mask{1} << at;
            ASSERT_EQ(copy_block_sse2(bytes.data(), wide.data()), marked)
                << "byte " << odd << " at " << at;
            ASSERT_EQ(wide, bytes);
        }
    }
}

// A CR, alone or before an LF, at every place of texts of up to two blocks and more, with LFs
// past their end that must not count.
TEST(byte_scan, wide_and_plain_lone_cr_scans_agree) {
    for (std::size_t size = 1; size <= 2 * scan_block + 20; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (bool lf_after : {false, true}) {
                std::string text(size, 'a');
                text[at] = '\r';
                if (lf_after && at + 1 < size) {
                    text[at + 1] = '\n';
                }
                bool lone = !(lf_after && at + 1 < size);
                std::string buffer = text + std::string(scan_padding, '\n');
                ASSERT_EQ(has_lone_cr_portable(buffer.data(), size), lone) << at << " of " << size;
                ASSERT_EQ(has_lone_cr_sse2(buffer.data(), size), lone) << at << " of " << size;
            }
        }
    }
}
#endif

#if defined(__x86_64__) && !defined(VORLIST_PORTABLE_SCANS)
// The AVX2 path counts among those this processor runs exactly where the processor and its
// system run AVX2, as the compiler's own check of the processor finds.
TEST(scan_paths, the_avx2_path_runs_where_the_processor_has_it) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr) {
        GTEST_SKIP() << "GLIBC_TUNABLES may hide the processor's features from the C library";
    }
    std::size_t count = 0;
    (void)runnable_scan_paths(&count);
    __builtin_cpu_init();
    EXPECT_EQ(count, __builtin_cpu_supports("avx2") ? 3u : 2u);
}
#endif

// Each scan path's own scan for lone CRs, which the source's stream takes: a CR, alone or before
// an LF, at every place of texts of up to three blocks, beside another CR LF or not, with LFs
// past their end that must not count.
TEST(scan_paths, every_path_finds_the_lone_crs) {
    std::size_t count = 0;
    const listing_scan_path* const* paths = runnable_scan_paths(&count);
    for (std::size_t size = 1; size <= 3 * scan_block + 3; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (bool lf_after : {false, true}) {
                for (bool pair_before : {false, true}) {
                    std::string text(size, 'a');
                    if (pair_before && at >= 2) {
                        text.replace(at - 2, 2, "\r\n");
                    }
                    text[at] = '\r';
                    if (lf_after && at + 1 < size) {
                        text[at + 1] = '\n';
                    }
                    bool lone = !(lf_after && at + 1 < size);
                    std::string buffer = text + std::string(scan_padding, '\n');
                    for (std::size_t n = 0; n < count; ++n) {
                        ASSERT_EQ(paths[n]->has_lone_cr(buffer.data(), size), lone)
                            << paths[n]->name << ": " << at << " of " << size;
                    }
                }
            }
        }
    }
}

TEST(byte_scan, finds_a_cr_that_no_lf_follows) {
    struct row {
        std::string text;
        bool lone;
    };
    for (const row& each :
         {row{"", false}, row{"ab\n", false}, row{"a\r\nb\r\n", false}, row{"a\r\n\r", true},
          row{"\r\r\n", true}, row{"a\rb", true}, row{"\n\r", true}}) {
        std::string buffer = each.text + std::string(scan_padding, '\n');
        EXPECT_EQ(has_lone_cr(buffer.data(), each.text.size()), each.lone) << each.text;
    }
}

} // namespace
