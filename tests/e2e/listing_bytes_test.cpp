// The listing's bytes for sources of every kind: the ends of the text, tabs, bytes that are not
// printable, long lines, line numbers past their field, and the stamp in the header.
#include "fixture.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct listing_case {
    const char* name;
    std::string source;
    std::string body; // the listing between header and trailer
    const char* count;
};

const std::string x511(511, 'x');
const std::string x89(89, 'x');
const std::string tabs64(64, '\t');
const std::string blanks512(512, ' ');

const listing_case listing_cases[] = {
    // ends of the text
    {"empty", "", "", "0"},
    {"ctrl_z_first",
     "\x1a"
     "abc\r\n",
     "", "0"},
    {"last_line_without_lf", "abc", "   1  abc", "1"},
    {"last_line_with_lf", "abc\n", "   1  abc\r\n", "1"},
    {"dos_line_ends", "one\r\ntwo\r\n", "   1  one\r\n   2  two\r\n", "2"},
    {"empty_lines", "\n\r\n\n", "   1  \r\n   2  \r\n   3  \r\n", "3"},
    {"ctrl_z_in_a_line",
     "ab\r\ncd\x1a"
     "ef\r\ngh\r\n",
     "   1  ab\r\n   2  cd", "2"},
    {"lone_cr_vanishes", "a\rb\r\n\r", "   1  ab\r\n", "1"},
    // tabs: stops count from the first character of the source text
    {"tabs", "\tx\nabcdefg\ty\nab\tz\n",
     "   1          x\r\n   2  abcdefg y\r\n   3  ab      z\r\n", "3"},
    // bytes that are not printable
    {"control_and_high_bytes",
     "a\x01\x08\x0b\x0c\x1b\x1f\x7f\x80\xe9\xff"
     "b\n",
     "   1  a??????????b\r\n", "1"},
    {"nul_drops_the_rest_of_its_chunk", std::string("ab\0cd\nef\n", 9), "   1  ab   2  ef\r\n",
     "2"},
    // long lines
    {"line_longer_than_511", x511 + x89 + "\n", "   1  " + x511 + "   2  " + x89 + "\r\n", "2"},
    {"line_of_exactly_511", x511 + "\nz\n", "   1  " + x511 + "   2  \r\n   3  z\r\n", "3"},
    {"tabs_past_512_lose_the_lf", tabs64 + "x\ny\n", "   1  " + blanks512 + "   2  y\r\n", "2"},
};

void PrintTo(const listing_case& row, std::ostream* out) {
    *out << row.name;
}

class listing_bytes : public end_to_end, public ::testing::WithParamInterface<listing_case> {};

TEST_P(listing_bytes, match_the_listing_format) {
    const listing_case& row = GetParam();
    write_file("T.SRC", row.source);
    set_mtime("T.SRC", march_14_1990);
    run_result result = run({"T.SRC"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + row.body + trailer, read_file("T.lst")));
    EXPECT_TRUE(same_bytes(
        console(std::string(row.count) + " lines read from T.SRC\noutput written to file T.lst\n"),
        result.out));
    EXPECT_TRUE(same_bytes(console(banner), result.err));
    EXPECT_TRUE(same_bytes(row.source, read_file("T.SRC")));
}

INSTANTIATE_TEST_SUITE_P(cases, listing_bytes, ::testing::ValuesIn(listing_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Numbers past 9999 widen the field; past 32767 they go on counting.
TEST_F(end_to_end, line_numbers_widen_and_never_wrap) {
    std::string source;
    for (int i = 0; i < 40000; ++i) {
        source += "z\n";
    }
    write_file("T.SRC", source);
    run_result result = run({"T.SRC"});
    ASSERT_EQ(result.status, 0);
    std::string listing = read_file("T.lst");
    EXPECT_NE(listing.find("\r\n   1  z\r\n   2  z\r\n"), std::string::npos);
    EXPECT_NE(listing.find("\r\n9999  z\r\n10000  z\r\n"), std::string::npos);
    EXPECT_NE(listing.find("\r\n32767  z\r\n32768  z\r\n32769  z\r\n"), std::string::npos);
    EXPECT_TRUE(same_bytes("\r\n40000  z\r\n\r\n\x1a", listing.substr(listing.size() - 15)));
    EXPECT_TRUE(same_bytes(console("40000 lines read from T.SRC\noutput written to file T.lst\n"),
                           result.out));
}

TEST_F(end_to_end, times_before_1980_show_as_its_first_minute) {
    write_file("T.SRC", "");
    set_mtime("T.SRC", 86400 * 365);
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    EXPECT_NE(read_file("T.lst").find("FILE:  T.SRC          1-JAN-1980   0:00  \r\n"),
              std::string::npos);
}

// A source past 4 GiB, listed to its end: 64-bit sizes and counts all the way. It is mostly a
// sparse run of NULs, 8405025 chunks of 511 (each listed as its number alone), then two lines.
// It takes seconds, so it runs apart from the rest (the CTest label "large").
TEST_F(end_to_end, DISABLED_large_a_source_past_4_gib_is_listed_to_its_end) {
    const std::uintmax_t nuls = 511ull * 8405025; // 4294967775 bytes
    write_file("BIG.SRC", "");
    fs::resize_file("BIG.SRC", nuls);
    {
        std::ofstream tail("BIG.SRC", std::ios::binary | std::ios::app);
        tail << "tail one\ntail two\n";
    }
    run_result result = run({"BIG.SRC"});
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(
        console("8405027 lines read from BIG.SRC\noutput written to file BIG.lst\n"), result.out));
    std::string listing = read_file("BIG.lst");
    const std::string end = "8405024  8405025  8405026  tail one\r\n8405027  tail two\r\n\r\n\x1a";
    ASSERT_GE(listing.size(), end.size());
    EXPECT_TRUE(same_bytes(end, listing.substr(listing.size() - end.size())));
}

} // namespace
