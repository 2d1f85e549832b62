// The listing's bytes for sources of every kind: the ends of the text, tabs, bytes that are not
// printable, long lines, line numbers past their field, and the stamp in the header.
#include "fixture.hpp"
#include "listing_cases.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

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
