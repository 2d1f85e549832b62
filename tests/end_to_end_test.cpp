// The built command, run as a user runs it, in a temporary directory: listing bytes, standard
// output, standard error and exit status, each compared with bytes written out here.
#include "test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string vorlist_path;
std::string faulty_path;

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// Runs vorlist with the argument text, as a shell would split it.
run_result run(const std::string& arguments, const std::string& redirect_out = "",
               const std::string& program = vorlist_path) {
    // Beside the test's directory, so that the directory holds only what vorlist made.
    std::string out_file = fs::current_path().string() + ".out";
    std::string err_file = fs::current_path().string() + ".err";
    std::string command = "\"" + program + "\" " + arguments + " >\"" +
                          (redirect_out.empty() ? out_file : redirect_out) + "\" 2>\"" + err_file +
                          "\"";
#if defined(_WIN32)
    // cmd /c drops the first and the last quote of a line that holds more than two; and the
    // line goes in UTF-16, so that names beyond ASCII arrive whole.
    command = "\"" + command + "\"";
    int status = _wsystem(utf8_path(command).wstring().c_str());
#else
    int status = std::system(command.c_str());
#endif
#if !defined(_WIN32)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run_result result{status, read_file(out_file), read_file(err_file)};
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

// Console text as the platform writes it: on Windows every LF reaches it as CR LF.
std::string console(const std::string& text) {
#if defined(_WIN32)
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
#else
    return text;
#endif
}

const std::string banner = "list utility for VORL\nversion 1.0, 2026, the VORL tool set\n";

const std::string usage = "usage:\n"
                          "vorlist file-name \n"
                          "file-name is the full name of the VORL source file\n"
                          "output file will have the same name with an extension of .lst\n"
                          "the character '?' replaces non printable characters\n"
                          "Tabs are expanded according to tab stops every 8th column\n"
                          "\n";

constexpr std::time_t march_14_1990 = 637406700; // 1990-03-14 09:25:00 UTC

const std::string header = "\r\n"
                           "**************************************************\r\n"
                           "FILE:  T.SRC          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n";

const std::string trailer = "\r\n\x1a";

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

class end_to_end : public temp_dir_test {};
class listing_bytes : public end_to_end, public ::testing::WithParamInterface<listing_case> {};

TEST_P(listing_bytes, match_the_listing_format) {
    const listing_case& row = GetParam();
    write_file("T.SRC", row.source);
    set_mtime("T.SRC", march_14_1990);
    run_result result = run("T.SRC");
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
    run_result result = run("T.SRC");
    ASSERT_EQ(result.status, 0);
    std::string listing = read_file("T.lst");
    EXPECT_NE(listing.find("\r\n   1  z\r\n   2  z\r\n"), std::string::npos);
    EXPECT_NE(listing.find("\r\n9999  z\r\n10000  z\r\n"), std::string::npos);
    EXPECT_NE(listing.find("\r\n32767  z\r\n32768  z\r\n32769  z\r\n"), std::string::npos);
    EXPECT_TRUE(same_bytes("\r\n40000  z\r\n\r\n\x1a", listing.substr(listing.size() - 15)));
    EXPECT_TRUE(same_bytes(console("40000 lines read from T.SRC\noutput written to file T.lst\n"),
                           result.out));
}

TEST_F(end_to_end, names_are_cut_after_70_characters) {
    std::string name70(70, 'N');
    write_file(name70, "x\n");
    set_mtime(name70, march_14_1990);
    run_result result = run(name70 + "IGNORED.SRC");
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                           "FILE:  " +
                               name70 +
                               "          14-MAR-1990   9:25  \r\n"
                               "**************************************************\r\n"
                               "   1  x\r\n\r\n\x1a",
                           read_file(name70 + ".lst")));
    EXPECT_TRUE(same_bytes(
        console("1 lines read from " + name70 + "\noutput written to file " + name70 + ".lst\n"),
        result.out));
}

TEST_F(end_to_end, the_listing_name_is_cut_at_the_first_dot_even_in_a_directory) {
    fs::create_directories("sub.d");
    write_file("sub.d/T.SRC", "x\n");
    run_result result = run("sub.d/T.SRC");
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(file_exists("sub.lst"));
    EXPECT_TRUE(same_bytes(
        console("1 lines read from sub.d/T.SRC\noutput written to file sub.lst\n"), result.out));
}

TEST_F(end_to_end, a_name_beyond_ascii_opens_its_file) {
    const std::string name = "\xc3\x84rger.src"; // "Ärger.src" in UTF-8
    write_file(name, "x\n");
    set_mtime(name, march_14_1990);
    run_result result = run("\"" + name + "\"");
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                           "FILE:  \xc3\x84rger.src          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n"
                           "   1  x\r\n\r\n\x1a",
                           read_file("\xc3\x84rger.lst")));
    EXPECT_TRUE(same_bytes(console("1 lines read from \xc3\x84rger.src\n"
                                   "output written to file \xc3\x84rger.lst\n"),
                           result.out));
}

TEST_F(end_to_end, an_old_listing_is_replaced) {
    write_file("T.SRC", "new\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", std::string(100000, 'o'));
    ASSERT_EQ(run("T.SRC").status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  new\r\n" + trailer, read_file("T.lst")));
}

TEST_F(end_to_end, times_before_1980_show_as_its_first_minute) {
    write_file("T.SRC", "");
    set_mtime("T.SRC", 86400 * 365);
    ASSERT_EQ(run("T.SRC").status, 0);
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
    run_result result = run("BIG.SRC");
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(
        console("8405027 lines read from BIG.SRC\noutput written to file BIG.lst\n"), result.out));
    std::string listing = read_file("BIG.lst");
    const std::string end = "8405024  8405025  8405026  tail one\r\n8405027  tail two\r\n\r\n\x1a";
    ASSERT_GE(listing.size(), end.size());
    EXPECT_TRUE(same_bytes(end, listing.substr(listing.size() - end.size())));
}

// failures

TEST_F(end_to_end, a_wrong_argument_count_shows_the_usage) {
    for (const char* arguments : {"", "A.SRC B.SRC", "A B C"}) {
        run_result result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_TRUE(same_bytes(console(banner + usage), result.err)) << arguments;
        EXPECT_TRUE(same_bytes("", result.out)) << arguments;
    }
    EXPECT_TRUE(fs::is_empty("."));
}

struct failure_case {
    const char* name;
    const char* message;
};

void expect_failure(const run_result& result, const std::string& message) {
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + message), result.err));
    EXPECT_TRUE(same_bytes("", result.out));
}

TEST_F(end_to_end, a_missing_source_creates_nothing) {
    expect_failure(run("NONE.SRC"), "input  file   error\n");
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(end_to_end, a_directory_is_no_source) {
    fs::create_directory("DIR.SRC");
    expect_failure(run("DIR.SRC"), "input  file   error\n");
    EXPECT_FALSE(file_exists("DIR.lst"));
}

TEST_F(end_to_end, a_directory_in_the_listing_place_cannot_be_opened) {
    write_file("T.SRC", "x\n");
    fs::create_directory("T.lst");
    expect_failure(run("T.SRC"), "output file open error\n");
    EXPECT_TRUE(fs::is_directory("T.lst"));
}

TEST_F(end_to_end, a_source_named_lst_is_never_overwritten) {
    write_file("T.lst", "keep me\n");
    expect_failure(run("T.lst"), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.lst")));
}

#if !defined(_WIN32)
TEST_F(end_to_end, a_listing_linked_to_the_source_is_never_written) {
    write_file("T.SRC", "keep me\n");
    fs::create_symlink("T.SRC", "T.lst");
    expect_failure(run("T.SRC"), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.SRC")));

    fs::remove("T.lst");
    fs::create_hard_link("T.SRC", "T.lst");
    expect_failure(run("T.SRC"), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.SRC")));
}

TEST_F(end_to_end, a_full_disk_is_reported) {
    write_file("T.SRC", "x\n");
    fs::create_symlink("/dev/full", "T.lst");
    expect_failure(run("T.SRC"), "output file write error\n");
}

TEST_F(end_to_end, a_full_standard_output_is_reported) {
    write_file("T.SRC", "x\n");
    run_result result = run("T.SRC", "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(banner + "standard output write error\n", result.err));
}

TEST_F(end_to_end, an_unreadable_source_fails_at_the_first_check) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    write_file("T.SRC", "x\n");
    fs::permissions("T.SRC", fs::perms::none);
    expect_failure(run("T.SRC"), "input  file   error\n");
    EXPECT_FALSE(file_exists("T.lst"));
}

TEST_F(end_to_end, the_stamp_is_in_local_time) {
    write_file("T.SRC", "");
    set_mtime("T.SRC", march_14_1990);
    set_env("TZ", "XST-5");
    run_result result = run("T.SRC");
    set_env("TZ", "UTC");
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(read_file("T.lst").find("FILE:  T.SRC          14-MAR-1990   14:25  \r\n"),
              std::string::npos);
}
#endif

// Failures put in by the faulty build of vorlist, for what no real file system does at will.

struct fault_case {
    const char* name;
    const char* fault;    // VORLIST_FAULT: the call that fails, and which of its calls
    const char* short_io; // VORLIST_SHORT: the most bytes a read or write moves, or ""
    int status;
    const char* message; // after the banner
    bool listing;        // whether a listing is left
    std::string body;    // the listing, when one is left
};

const std::string fault_source = "abc\ndefgh\nijklmnop\nqr\n";

const fault_case fault_cases[] = {
    // A source that exists but cannot be opened, as for a user who may not read it.
    {"source_not_opened_for_its_stamp", "open_read:1", "", 1, "input  file   error\n", false, ""},
    {"stamp_unreadable", "get_stamp:1", "", 1, "input file error\n", false, ""},
    {"stamp_handle_not_closed", "close:1", "", 1, "input  file error", false, ""},
    {"source_stream_not_opened", "open_read:2", "", 1, "input file open error\n", false, ""},
    {"listing_not_created", "create:1", "", 1, "output file open error\n", false, ""},
    // Reads of 7 bytes: the third fails with "ijkl" of the third line read; that chunk is lost.
    {"read_fails_part_way", "read:3", "7", 1, "input file read error\n", true,
     header + "   1  abc\r\n   2  defgh\r\n" + trailer},
    // Writes of 5 bytes: the second fails, and the listing keeps what the first wrote.
    {"write_fails_part_way", "write:2", "5", 1, "output file write error\n", true, "\r\n***"},
    {"listing_not_closed", "close:2", "", 1, "output file write error\n", true,
     header + "   1  abc\r\n   2  defgh\r\n   3  ijklmnop\r\n   4  qr\r\n" + trailer},
    // Short reads and writes alone change nothing.
    {"short_reads_and_writes", "", "3", 0, "", true,
     header + "   1  abc\r\n   2  defgh\r\n   3  ijklmnop\r\n   4  qr\r\n" + trailer},
    // A source that cannot be closed has lost nothing: the run succeeds.
    {"source_not_closed", "close:3", "", 0, "", true,
     header + "   1  abc\r\n   2  defgh\r\n   3  ijklmnop\r\n   4  qr\r\n" + trailer},
};

void PrintTo(const fault_case& row, std::ostream* out) {
    *out << row.name;
}

class injected_faults : public end_to_end, public ::testing::WithParamInterface<fault_case> {};

TEST_P(injected_faults, end_with_their_message_and_status) {
    const fault_case& row = GetParam();
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    set_env("VORLIST_FAULT", row.fault);
    set_env("VORLIST_SHORT", row.short_io);
    run_result result = run("T.SRC", "", faulty_path);
    set_env("VORLIST_FAULT", "");
    set_env("VORLIST_SHORT", "");
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(same_bytes(console(banner + row.message), result.err));
    if (row.status == 0) {
        EXPECT_TRUE(same_bytes(console("4 lines read from T.SRC\noutput written to file T.lst\n"),
                               result.out));
    } else {
        EXPECT_TRUE(same_bytes("", result.out));
    }
    EXPECT_EQ(file_exists("T.lst"), row.listing);
    if (row.listing) {
        EXPECT_TRUE(same_bytes(row.body, read_file("T.lst")));
    }
    EXPECT_TRUE(same_bytes(fault_source, read_file("T.SRC")));
}

INSTANTIATE_TEST_SUITE_P(cases, injected_faults, ::testing::ValuesIn(fault_cases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The command under test: the one named on the command line, or the one built beside.
    vorlist_path = fs::absolute(argc > 1 ? argv[1] : VORLIST_PATH).string();
    faulty_path = fs::absolute(argc > 2 ? argv[2] : FAULTY_PATH).string();
    set_env("TZ", "UTC");
    return RUN_ALL_TESTS();
}
