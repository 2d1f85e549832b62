// The built command, run as a user runs it, in a temporary directory: listing bytes, standard
// output, standard error and exit status, each compared with bytes written out here. Given
// --dos and a DOS build folder, the same tests run VORLIST.COM in DOSBox, all but those for
// what DOS does not have.
#include "test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <future>
#endif
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string vorlist_path;
std::string faulty_path;
// Put before the command, as a shell reads it: "ulimit -f 8;", or a change of user.
std::string run_prefix;
// What runs the command in a cross build: the emulator and its arguments, and a blank.
std::string emulator;
// The DOS build folder whose VORLIST.COM runs in DOSBox, or "".
std::string dos_build;

bool on_dos() {
    return !dos_build.empty();
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

run_result run_in_dosbox(const std::string& arguments);

// Runs vorlist with the argument text, as a shell would split it.
run_result run(const std::string& arguments, const std::string& redirect_out = "",
               const std::string& program = vorlist_path) {
    if (on_dos()) {
        return run_in_dosbox(arguments);
    }
    // Beside the test's directory, so that the directory holds only what vorlist made.
    std::string out_file = fs::current_path().string() + ".out";
    std::string err_file = fs::current_path().string() + ".err";
    std::string command = run_prefix + emulator + "\"" + program + "\" " + arguments + " >\"" +
                          (redirect_out.empty() ? out_file : redirect_out) + "\" 2>\"" + err_file +
                          "\"";
#if defined(_WIN32)
    // cmd /c drops the first and the last quote of a line that holds more than two; and the
    // line goes in UTF-16, so that names beyond ASCII arrive whole.
    command = "\"" + command + "\"";
    int status = _wsystem(utf8_path(command).wstring().c_str());
    // -1: cmd itself could not be started (seen here twice under Wine, with nothing written), so
    // vorlist never ran; it is tried again.
    for (int again = 0; status == -1 && again < 3; ++again) {
        status = _wsystem(utf8_path(command).wstring().c_str());
    }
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

// Text with each LF as CR LF.
std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Console text as the platform writes it: on Windows and DOS every LF reaches it as CR LF.
std::string console(const std::string& text) {
#if defined(_WIN32)
    return with_cr_lf(text);
#else
    return on_dos() ? with_cr_lf(text) : text;
#endif
}

// Runs VORLIST.COM in DOSBox with the argument text as typed, in the working directory as
// drive C:. The programs, the batch file and what the run leaves stand in a folder beside it,
// drive D:. Standard error comes through ERR2.COM, the exit status through ERRORLEVEL.
run_result run_in_dosbox(const std::string& arguments) {
    fs::path here = fs::current_path();
    fs::path tools = here.string() + ".dos";
    fs::remove_all(tools);
    fs::create_directories(tools);
    fs::copy_file(fs::path(dos_build) / "VORLIST.COM", tools / "VORLIST.COM");
    fs::copy_file(fs::path(dos_build) / "tests" / "dos" / "ERR2.COM", tools / "ERR2.COM");
    write_file((tools / "RUN.BAT").string(),
               with_cr_lf("@echo off\n"
                          "D:\\ERR2.COM D:\\ERR.TXT D:\\VORLIST.COM " +
                          arguments +
                          " >D:\\OUT.TXT\n"
                          "if errorlevel 2 goto other\n"
                          "if errorlevel 1 goto one\n"
                          "echo s0>D:\\STATUS.TXT\n"
                          "goto end\n"
                          ":one\n"
                          "echo s1>D:\\STATUS.TXT\n"
                          "goto end\n"
                          ":other\n"
                          "echo s2>D:\\STATUS.TXT\n"
                          ":end\n"
                          "exit\n"));
    // Real-mode programs run slowly at DOSBox's usual speed: as fast as it can.
    write_file((tools / "dosbox.conf").string(),
               "[cpu]\ncycles=max\n[autoexec]\nmount c \"" + here.string() + "\"\nmount d \"" +
                   tools.string() + "\"\nc:\ncall d:\\run.bat\nexit\n");
    std::string command =
        "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf \"" +
        (tools / "dosbox.conf").string() + "\" >\"" + (tools / "dosbox.log").string() + "\" 2>&1";
    int finished = std::system(command.c_str());
    std::string status = read_file((tools / "STATUS.TXT").string());
    run_result result{
        finished == 0 && status.size() >= 2 && status[0] == 's' ? status[1] - '0' : -1,
        read_file((tools / "OUT.TXT").string()), read_file((tools / "ERR.TXT").string())};
    fs::remove_all(tools);
    // DOS keeps names in capitals: a listing it made, T.LST, gets the name the report gives,
    // T.lst, as the tests know it.
    std::vector<fs::path> listings;
    for (const auto& entry : fs::recursive_directory_iterator(here)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LST") == 0) {
            listings.push_back(entry.path());
        }
    }
    for (const fs::path& listing : listings) {
        std::string name = listing.filename().string();
        fs::rename(listing, listing.parent_path() / (name.substr(0, name.size() - 4) + ".lst"));
    }
    return result;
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

// What DOS does not have, and so what its tests leave out.
const std::pair<const char*, const char*> not_on_dos[] = {
    {"names_are_cut_after_70_characters", "DOS names are 8.3"},
    {"the_listing_name_is_cut_at_the_first_dot_even_in_a_directory", "DOS names are capitals"},
    {"a_name_beyond_ascii_opens_its_file", "DOS names are ASCII"},
    {"times_before_1980_show_as_its_first_minute", "a DOS file has no time before 1980"},
    {"a_listing_linked_to_the_source_is_never_written", "DOS has no links"},
    {"links_to_a_listing_are_written_through", "DOS has no links"},
    {"a_full_disk_is_reported", "DOS has no /dev/full"},
    {"a_full_standard_output_is_reported", "DOS has no /dev/full"},
    {"an_unreadable_source_fails_at_the_first_check", "DOS has no permissions"},
    {"a_new_listing_keeps_the_old_ones_permissions", "DOS has no permissions"},
    {"a_read_only_listing_is_refused_before_anything_is_read", "DOSBox as root writes it"},
    {"a_writable_listing_in_a_closed_directory_is_written_in_place", "DOS has no permissions"},
    {"a_file_size_limit_fails_the_write_and_keeps_the_old_listing", "DOS has no such limit"},
    {"a_killed_run_leaves_the_old_listing", "the faulty build is the host's"},
    {"an_old_listing_outlives_every_failed_write", "the faulty build is the host's"},
    {"a_failed_read_keeps_the_old_listing", "the faulty build is the host's"},
    {"end_with_their_message_and_status", "the faulty build is the host's"},
};

class end_to_end : public temp_dir_test {
  protected:
    void SetUp() override {
        temp_dir_test::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (const auto& [test, reason] : not_on_dos) {
            if (on_dos() && name.rfind(test, 0) == 0) {
                GTEST_SKIP() << reason;
            }
        }
    }
};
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

// The names in the working directory, sorted, with a blank between them.
std::string names_here() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : " ") + name;
    }
    return all;
}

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

// DOS: names in any case and spelling lead to the one file, and the command tail is split at
// blanks and tabs.

TEST_F(end_to_end, on_dos_a_listing_name_in_another_case_is_still_the_source) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS takes names in any case";
    }
    fs::create_directory("SUB");
    write_file("X.lst", "keep me\n");
    write_file("SUB/X.lst", "keep me too\n");
    for (const char* name : {"X.LST", "x.lst", "SUB\\X.LST", "sub/x.LsT", "C:X.LST"}) {
        expect_failure(run(name), "output file is input file\n");
    }
    EXPECT_TRUE(same_bytes("keep me\n", read_file("X.lst")));
    EXPECT_TRUE(same_bytes("keep me too\n", read_file("SUB/X.lst")));
}

TEST_F(end_to_end, on_dos_blanks_and_tabs_part_the_arguments) {
    if (!on_dos()) {
        GTEST_SKIP() << "the shell splits the arguments elsewhere";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    run_result result = run("  \t T.SRC \t ");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    result = run("T.SRC\tT.SRC");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + usage), result.err));
}

// Many times the stream's buffer, with every kind of line: the same bytes as the host's build.
TEST_F(end_to_end, on_dos_a_source_of_megabytes_is_listed_as_on_the_host) {
    if (!on_dos()) {
        GTEST_SKIP() << "compares VORLIST.COM with the host's build";
    }
    std::string source;
    unsigned seed = 12345;
    const char pieces[][12] = {"word ",        "\t", "x\tyz ",   "\r\n",     "\n",
                               "\x01\x7f\xe9", "\r", "12345678", "        ", "\t\t\t\t\t\t\t\t"};
    while (source.size() < 2500000) {
        seed = seed * 1103515245u + 12345u;
        source += pieces[(seed >> 16) % 10];
    }
    source += std::string(2000, 'L') + "\n\x1a" + "after the end\n";
    write_file("BIG.SRC", source);
    set_mtime("BIG.SRC", march_14_1990);
    fs::create_directory("host");
    write_file("host/BIG.SRC", source);
    set_mtime("host/BIG.SRC", march_14_1990);
    run_result result = run("BIG.SRC");
    fs::current_path("host");
    std::string saved = dos_build;
    dos_build.clear();
    run_result host = run("BIG.SRC");
    dos_build = saved;
    fs::current_path("..");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(host.status, 0);
    EXPECT_TRUE(same_bytes(with_cr_lf(host.out), result.out));
    std::string listing = read_file("BIG.lst");
    EXPECT_GT(listing.size(), 2500000u);
    EXPECT_TRUE(read_file("host/BIG.lst") == listing) << "the listings differ";
}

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

// Runs the faulty build on T.SRC with the faults set (VORLIST_FAULT, VORLIST_SHORT and
// VORLIST_KILL; "" for none), which hold for that run only.
run_result run_faulty(const char* fault, const char* short_io, const char* kill = "") {
    set_env("VORLIST_FAULT", fault);
    set_env("VORLIST_SHORT", short_io);
    set_env("VORLIST_KILL", kill);
    run_result result = run("T.SRC", "", faulty_path);
    set_env("VORLIST_FAULT", "");
    set_env("VORLIST_SHORT", "");
    set_env("VORLIST_KILL", "");
    return result;
}

const fault_case fault_cases[] = {
    // A source that exists but cannot be opened, as for a user who may not read it.
    {"source_not_opened_for_its_stamp", "open_read:1", "", 1, "input  file   error\n", false, ""},
    {"stamp_unreadable", "get_stamp:1", "", 1, "input file error\n", false, ""},
    {"stamp_handle_not_closed", "close:1", "", 1, "input  file error", false, ""},
    {"source_stream_not_opened", "open_read:2", "", 1, "input file open error\n", false, ""},
    {"listing_not_created", "create:1", "", 1, "output file open error\n", false, ""},
    // Reads of 7 bytes: the third fails part-way through the third line; the listing of the
    // lines before it would look whole, and goes.
    {"read_fails_part_way", "read:3", "7", 1, "input file read error\n", false, ""},
    // Writes of 5 bytes: the second fails, and what the first wrote goes with the rest.
    {"write_fails_part_way", "write:2", "5", 1, "output file write error\n", false, ""},
    {"listing_not_closed", "close:2", "", 1, "output file write error\n", false, ""},
    {"listing_not_put_in_place", "replace:1", "", 1, "output file write error\n", false, ""},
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
    run_result result = run_faulty(row.fault, row.short_io);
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
    EXPECT_EQ(names_here(), row.listing ? "T.SRC T.lst" : "T.SRC") << "nothing else left";
}

INSTANTIATE_TEST_SUITE_P(cases, injected_faults, ::testing::ValuesIn(fault_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// An old listing and a new one: the new one takes the old one's place whole, or not at all.

const std::string old_listing = "the last good listing\r\n\x1a";

TEST_F(end_to_end, an_old_listing_outlives_every_failed_write) {
    struct row {
        const char* fault;
        const char* short_io;
    };
    for (const row& each :
         {row{"write:1", ""}, row{"write:3", "5"}, row{"close:2", ""}, row{"replace:1", ""}}) {
        write_file("T.SRC", fault_source);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, each.short_io);
        expect_failure(result, "output file write error\n");
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.fault;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.fault;
    }
}

// A read that fails part-way fails the run as a write does: the old listing stays.
TEST_F(end_to_end, a_failed_read_keeps_the_old_listing) {
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    run_result result = run_faulty("read:3", "7");
    expect_failure(result, "input file read error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

#if !defined(_WIN32)
// A source whose listing needs more than 100 KB.
std::string many_lines() {
    std::string source;
    for (int i = 0; i < 12000; ++i) {
        source += "z\n";
    }
    return source;
}

// A run killed part-way (a power cut, a build tool's time-out) leaves the old listing as it
// was; what it was writing stands under a name that says whose it is.
TEST_F(end_to_end, a_killed_run_leaves_the_old_listing) {
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    run_result result = run_faulty("", "1000", "3");
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "T.SRC" || name == "T.lst" || name.rfind("T.lst.", 0) == 0) << name;
    }
}

TEST_F(end_to_end, a_file_size_limit_fails_the_write_and_keeps_the_old_listing) {
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    run_prefix = "ulimit -f 64; "; // 32 KB in 512-byte blocks
    run_result result = run("T.SRC");
    run_prefix.clear();
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A small file system of the test's own, which the listing does not fit: as root only.
TEST_F(end_to_end, a_full_file_system_keeps_the_old_listing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    fs::create_directory("small");
    if (std::system("mount -t tmpfs -o size=64k vorlist-test small 2>/dev/null") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    write_file("small/T.SRC", many_lines());
    write_file("small/T.lst", old_listing);
    run_result result = run("small/T.SRC");
    fs::current_path("small");
    std::string names = names_here();
    std::string listing = read_file("T.lst");
    fs::current_path("..");
    EXPECT_EQ(std::system("umount small"), 0);
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, listing));
    EXPECT_EQ(names, "T.SRC T.lst");
}

mode_t mode_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return info.st_mode & 07777;
}

TEST_F(end_to_end, a_new_listing_keeps_the_old_ones_permissions) {
    write_file("T.SRC", "x\n");
    mode_t old_mask = umask(022);
    ASSERT_EQ(run("T.SRC").status, 0);
    EXPECT_EQ(mode_of("T.lst"), 0644u) << "a new listing: the usual mode under the umask";
    ASSERT_EQ(chmod("T.lst", 0640), 0);
    ASSERT_EQ(run("T.SRC").status, 0);
    umask(old_mask);
    EXPECT_EQ(mode_of("T.lst"), 0640u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// Links are written through: a link keeps pointing where it points, and every name of a file
// with more than one shows the new listing.
TEST_F(end_to_end, links_to_a_listing_are_written_through) {
    fs::create_directory("elsewhere");
    write_file("T.SRC", "new\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("elsewhere/REAL.lst", old_listing);
    fs::create_symlink("elsewhere/REAL.lst", "T.lst");
    ASSERT_EQ(run("T.SRC").status, 0);
    EXPECT_TRUE(fs::is_symlink("T.lst"));
    EXPECT_TRUE(same_bytes(header + "   1  new\r\n" + trailer, read_file("elsewhere/REAL.lst")));

    fs::remove("T.lst");
    fs::create_hard_link("elsewhere/REAL.lst", "T.lst");
    write_file("T.SRC", "newer\n");
    set_mtime("T.SRC", march_14_1990);
    ASSERT_EQ(run("T.SRC").status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  newer\r\n" + trailer, read_file("elsewhere/REAL.lst")));
    EXPECT_TRUE(fs::equivalent("T.lst", "elsewhere/REAL.lst"));
}

// What a user may and may not write, as a user who is not root; as root, through setpriv as
// the user nobody, with a copy of vorlist where nobody may read it (an emulator reads the
// program as that user), or not at all where that cannot be done.
class as_plain_user {
  public:
    as_plain_user() : saved_path(vorlist_path), copy(fs::current_path().string() + ".bin") {
        if (geteuid() != 0) {
            ready = true;
            return;
        }
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
            return;
        }
        fs::create_directories(copy);
        fs::permissions(copy, fs::perms::all);
        fs::copy_file(vorlist_path, copy / "vorlist");
        vorlist_path = (copy / "vorlist").string();
        run_prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        ready = true;
    }
    ~as_plain_user() {
        run_prefix.clear();
        vorlist_path = saved_path;
        std::error_code ignored;
        fs::remove_all(copy, ignored);
    }
    as_plain_user(const as_plain_user&) = delete;
    as_plain_user& operator=(const as_plain_user&) = delete;
    bool ready = false;

  private:
    std::string saved_path;
    fs::path copy;
};

TEST_F(end_to_end, a_read_only_listing_is_refused_before_anything_is_read) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    ASSERT_EQ(chmod(".", 0777), 0);
    ASSERT_EQ(chmod("T.lst", 0444), 0);
    run_result result{};
    {
        as_plain_user user;
        if (!user.ready) {
            GTEST_SKIP() << "no way to run as a plain user";
        }
        result = run("T.SRC");
    }
    expect_failure(result, "output file open error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(mode_of("T.lst"), 0444u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

TEST_F(end_to_end, a_writable_listing_in_a_closed_directory_is_written_in_place) {
    fs::create_directory("closed");
    write_file("closed/T.SRC", "x\n");
    set_mtime("closed/T.SRC", march_14_1990);
    write_file("closed/T.lst", old_listing);
    ASSERT_EQ(chmod("closed/T.lst", 0666), 0);
    ASSERT_EQ(chmod("closed", 0555), 0);
    run_result result{};
    {
        as_plain_user user;
        if (!user.ready) {
            GTEST_SKIP() << "no way to run as a plain user";
        }
        result = run("closed/T.SRC");
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                           "FILE:  closed/T.SRC          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n"
                           "   1  x\r\n\r\n\x1a",
                           read_file("closed/T.lst")));
}
#else
// A listing with the read-only attribute stays as it is.
TEST_F(end_to_end, a_read_only_listing_is_refused_before_anything_is_read) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("T.lst", writable, fs::perm_options::remove);
    run_result result = run("T.SRC");
    bool read_only =
        (fs::status("T.lst").permissions() & fs::perms::owner_write) == fs::perms::none;
    fs::permissions("T.lst", writable, fs::perm_options::add);
    expect_failure(result, "output file open error\n");
    EXPECT_TRUE(read_only);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A new file that stands beside T.lst now: its name, or "".
std::string new_file_here() {
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("T.lst.", 0) == 0) {
            return name;
        }
    }
    return "";
}

// Waits up to 30 s for a new file beside T.lst: its name, or "".
std::string wait_for_new_file() {
    for (int wait = 0; wait < 3000; ++wait) {
        std::string name = new_file_here();
        if (!name.empty()) {
            return name;
        }
        Sleep(10);
    }
    return "";
}

// Holds T.lst open as a virus scanner or a search indexer may, so that it can be neither
// renamed nor removed: from now until a new file has stood beside it for the given time. The
// result tells whether the new file still stood when the hold ended, that is, whether the run
// was still waiting to replace the listing.
std::future<bool> hold_listing(unsigned milliseconds) {
    HANDLE file = CreateFileW(L"T.lst", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return std::async(std::launch::async, [file, milliseconds] {
        bool seen = !wait_for_new_file().empty();
        Sleep(milliseconds);
        bool waiting = seen && !new_file_here().empty();
        CloseHandle(file);
        return waiting;
    });
}

TEST_F(end_to_end, a_listing_held_open_for_a_moment_is_replaced_once_let_go) {
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    std::future<bool> hold = hold_listing(300);
    run_result result = run("T.SRC");
    EXPECT_TRUE(hold.get()) << "the run did not wait for the hold to end";
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(console(banner), result.err));
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

TEST_F(end_to_end, a_listing_held_open_for_long_stays_as_it_was) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    std::future<bool> hold = hold_listing(2500);
    run_result result = run("T.SRC");
    EXPECT_FALSE(hold.get()) << "the run was still waiting after 2.5 s";
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// While it is written, no other program may open the new listing, not even to read it: no
// one sees it before it has the old one's security.
TEST_F(end_to_end, the_new_listing_is_closed_to_others_until_it_is_whole) {
    std::string source;
    for (int i = 0; i < 200000; ++i) {
        source += "z\n";
    }
    write_file("T.SRC", source);
    write_file("T.lst", old_listing);
    // Writes of one byte: long enough to look at the new file while it is written.
    std::future<run_result> running =
        std::async(std::launch::async, [] { return run_faulty("", "1"); });
    std::string name = wait_for_new_file();
    ASSERT_FALSE(name.empty()) << "no new file within 30 s";
    HANDLE file = CreateFileW(utf8_path(name).wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) {
        CloseHandle(file);
    }
    run_result result = running.get();
    EXPECT_FALSE(opened) << name;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file("T.lst").size(), 2090155u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}
#endif

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The command under test: the one named on the command line, or the one built beside.
    if (argc > 2 && std::string(argv[1]) == "--dos") {
        dos_build = fs::absolute(argv[2]).string();
        argc = 1;
    }
    vorlist_path = fs::absolute(argc > 1 ? argv[1] : VORLIST_PATH).string();
    faulty_path = fs::absolute(argc > 2 ? argv[2] : FAULTY_PATH).string();
    if (const char* runner = std::getenv("VORLIST_EMULATOR")) {
        emulator = std::string(runner) + " ";
    }
    set_env("TZ", "UTC");
    return RUN_ALL_TESTS();
}
