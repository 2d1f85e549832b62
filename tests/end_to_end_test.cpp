// The built command, run as a user runs it, in a temporary directory: listing bytes, standard
// output, standard error and exit status, each compared with bytes written out here. Given
// --dos and a DOS build folder, the same tests run VORLIST.COM in DOSBox, all but those for
// what DOS does not have; with --fat after them, on a FAT floppy image instead of the folder.
#include "test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <future>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif
#if defined(__linux__)
#include <sys/xattr.h>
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
// The memory that the test loader leaves VORLIST.COM in DOSBox ("/40": 40 KB), or "" for all.
std::string dos_memory;

// Where DOSBox runs the DOS build: in the test's folder as drive C:, or on a FAT floppy image
// made of the folder's files as drive C:, its files put back into the folder afterwards.
struct dos_disk {
    bool image;
    int root_slots_free; // the free slots that the image's root directory keeps, or -1 for all
    long bytes_free;     // the free bytes that it keeps, or -1 for all
};
dos_disk disk{false, -1, -1};

bool on_dos() {
    return !dos_build.empty();
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

run_result run_in_dosbox(const std::string& arguments, const std::string& program,
                         const std::string& redirect_out);

// Runs vorlist with the argument text, as a shell would split it.
run_result run(const std::string& arguments, const std::string& redirect_out = "",
               const std::string& program = vorlist_path) {
    if (on_dos()) {
        return run_in_dosbox(arguments, program == faulty_path ? "FAULTY.COM" : "VORLIST.COM",
                             redirect_out);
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
    // A process ended by a signal, as a shell reports it: 128 and the signal's number.
    status = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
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

// A command of mtools or dosfstools, which must not fail.
void disk_tool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

// The text in single quotes, as the shell takes it whole: DOS names may hold a '$'.
std::string shell_word(const std::string& text) {
    return "'" + text + "'";
}

std::string upper_case(std::string name) {
    for (char& c : name) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return name;
}

// Names that fill the image, which go again once it is unpacked.
const std::string filler = "FILL";

// A 1.44 MB FAT12 floppy (224 root directory slots, 512-byte clusters) of the folder's files
// under their DOS names, in capitals, with their times (mcopy -m, in the time zone in force),
// then filled as disk says: empty files in the root directory and one file over the space.
void make_image(const fs::path& folder, const fs::path& image) {
    std::string on = " -i " + shell_word(image.string()) + " ";
    disk_tool("mkfs.fat -C " + shell_word(image.string()) + " 1440");
    int root_entries = 0;
    for (auto entry = fs::recursive_directory_iterator(folder);
         entry != fs::recursive_directory_iterator(); ++entry) {
        std::string name = "::/" + upper_case(fs::relative(entry->path(), folder).string());
        root_entries += entry.depth() == 0 ? 1 : 0;
        if (entry->is_directory()) {
            disk_tool("mmd" + on + shell_word(name));
        } else {
            disk_tool("mcopy -m" + on + shell_word(entry->path().string()) + " " +
                      shell_word(name));
        }
    }
    fs::path empty = image.string() + ".empty";
    if (disk.bytes_free >= 0) {
        // mdir's last line: "  1 456 128 bytes free".
        ASSERT_EQ(std::system(("mdir" + on + "::/ >" + shell_word(empty.string())).c_str()), 0);
        std::string listing = read_file(empty.string());
        std::string digits;
        for (std::size_t at = listing.rfind("bytes free"); at-- > 0 && listing[at] != '\n';) {
            if (listing[at] >= '0' && listing[at] <= '9') {
                digits.insert(digits.begin(), listing[at]);
            }
        }
        long space = std::stol(digits);
        write_file(
            empty.string(),
            std::string(static_cast<std::size_t>(std::max(0L, space - disk.bytes_free)), 'f'));
        disk_tool("mcopy" + on + shell_word(empty.string()) + " ::/" + filler + "DISK");
        ++root_entries;
    }
    write_file(empty.string(), "");
    for (int n = root_entries; disk.root_slots_free >= 0 && n < 224 - disk.root_slots_free; ++n) {
        disk_tool("mcopy" + on + shell_word(empty.string()) + " ::/" + filler + std::to_string(n));
    }
    fs::remove(empty);
}

// The image's files back in the folder, which held the same before, without the fillers.
void unpack_image(const fs::path& image, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::remove_all(entry.path());
    }
    // An empty image has nothing to copy, which mcopy reports as a failure.
    [[maybe_unused]] int copied =
        std::system(("mcopy -s -m -n -i " + shell_word(image.string()) + " '::/*' " +
                     shell_word(folder.string()) + " >/dev/null 2>&1")
                        .c_str());
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(filler, 0) == 0) {
            fs::remove(entry.path());
        }
    }
}

// Runs the program (VORLIST.COM or FAULTY.COM) in DOSBox with the argument text as typed, in
// the working directory as drive C:. The programs, the batch file and what the run leaves
// stand in a folder beside it, drive D:. Standard error comes through ERR2.COM, the exit status
// through ERRORLEVEL; the faulty build's variables, where set here, are set there. Standard
// output goes to redirect_out where one is given, a DOS name (">NAME" adds to it).
run_result run_in_dosbox(const std::string& arguments, const std::string& program,
                         const std::string& redirect_out) {
    fs::path here = fs::current_path();
    fs::path tools = here.string() + ".dos";
    fs::remove_all(tools);
    fs::create_directories(tools);
    fs::copy_file(fs::path(dos_build) / "VORLIST.COM", tools / "VORLIST.COM");
    for (const char* tool : {"ERR2.COM", "FAULTY.COM"}) {
        fs::copy_file(fs::path(dos_build) / "tests" / "dos" / tool, tools / tool);
    }
    std::string variables;
    for (const char* name : {"VORLIST_FAULT", "VORLIST_SHORT", "VORLIST_SIGNAL"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            variables += std::string("set ") + name + "=" + value + "\n";
        }
    }
    write_file((tools / "RUN.BAT").string(),
               with_cr_lf("@echo off\n" + variables + "D:\\ERR2.COM D:\\ERR.TXT " + dos_memory +
                          " D:\\" + program + " " + arguments + " >" +
                          (redirect_out.empty() ? "D:\\OUT.TXT" : redirect_out) +
                          "\n"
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
    fs::path image = tools / "DISK.IMG";
    if (disk.image) {
        make_image(here, image);
    }
    // Real-mode programs run slowly at DOSBox's usual speed: as fast as it can.
    write_file((tools / "dosbox.conf").string(),
               "[cpu]\ncycles=max\n[autoexec]\n" +
                   (disk.image ? "imgmount c \"" + image.string() + "\" -t floppy\n"
                               : "mount c \"" + here.string() + "\"\n") +
                   "mount d \"" + tools.string() + "\"\nc:\ncall d:\\run.bat\nexit\n");
    // DOSBox as another user (run_prefix) writes what the run leaves as that user.
    fs::permissions(tools, fs::perms::all);
    std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 " + run_prefix +
                          "dosbox -conf \"" + (tools / "dosbox.conf").string() + "\" >\"" +
                          (tools / "dosbox.log").string() + "\" 2>&1";
    int finished = std::system(command.c_str());
    std::string status = read_file((tools / "STATUS.TXT").string());
    run_result result{
        finished == 0 && status.size() >= 2 && status[0] == 's' ? status[1] - '0' : -1,
        read_file((tools / "OUT.TXT").string()), read_file((tools / "ERR.TXT").string())};
    if (disk.image) {
        unpack_image(image, here);
    }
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
    {"a_name_beyond_ascii_opens_its_file", "DOS names are ASCII"},
    {"control_bytes_of_a_name_show_as_question_marks",
     "DOSBox finds no file by a name that holds a control byte"},
    {"times_before_1980_show_as_its_first_minute", "a DOS file has no time before 1980"},
    {"a_listing_linked_to_the_source_is_never_written", "DOS has no links"},
    {"links_to_a_listing_are_written_through", "DOS has no links"},
    {"a_full_disk_is_reported", "DOS has no /dev/full: a full FAT image is on_dos_a_full_disk_*"},
    {"a_full_standard_output_is_reported",
     "DOS has no /dev/full: a full FAT image is on_dos_a_full_standard_output_*"},
    {"an_unreadable_source_fails_at_the_first_check", "DOS has no permissions"},
    {"a_new_listing_keeps_the_old_ones_permissions", "DOS has no permissions"},
    {"a_writable_listing_in_a_closed_directory_is_written_in_place",
     "DOS has no directory permissions: every new file it cannot make refuses the run"},
    {"a_file_size_limit_fails_the_write_and_keeps_the_old_listing", "DOS has no such limit"},
    {"a_killed_run_leaves_the_old_listing", "FAULTY.COM cannot kill itself as a power cut does"},
    {"a_run_killed_before_its_replace_leaves_the_old_listing",
     "FAULTY.COM cannot kill itself as a power cut does"},
    {"a_listing_keeps_its_owner_group_and_mode_whoever_updates_it", "DOS has no owners"},
    {"the_new_listing_is_private_until_it_has_the_old_ones_mode", "DOS has no permissions"},
    {"a_new_listing_takes_the_directorys_default_access_list", "DOS has no access lists"},
    {"an_interrupted_run_removes_its_new_file",
     "Ctrl-C ends a DOS program with status 1: on_dos_ctrl_c_*"},
    {"a_signal_from_outside_leaves_the_old_listing", "DOS has no signals"},
    {"a_signal_ignored_from_the_start_stays_ignored", "DOS has no signals"},
    {"failures_while_the_listing_is_written_behind",
     "VORLIST.COM writes as it goes, with no thread: the failures are injected_faults"},
    {"a_listing_written_behind", "VORLIST.COM writes as it goes, with no thread"},
    {"a_file_system_without_a_free_inode_refuses_and_keeps_the_old_listing",
     "a tmpfs is the host's; a full FAT directory is on_dos_*"},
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

// The listing of an empty T.SRC of 14 March 1990, 9:25 UTC, listed with TZ set to zone.
std::string listing_under_tz(const char* zone) {
    write_file("T.SRC", "");
    set_mtime("T.SRC", march_14_1990);
    set_env("TZ", zone);
    run_result result = run("T.SRC");
    set_env("TZ", "UTC");
    EXPECT_EQ(result.status, 0);
    return read_file("T.lst");
}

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

// Help and version: a lone "--help" or "--version", and "/?" on DOS and Windows, answer on
// standard output and nothing else; every other argument is a name, as it always was.

// The help: the banner, then the usage's six lines, with no empty line after them.
const std::string help = "list utility for VORL\n"
                         "version 1.0, 2026, the VORL tool set\n"
                         "usage:\n"
                         "vorlist file-name \n"
                         "file-name is the full name of the VORL source file\n"
                         "output file will have the same name with an extension of .lst\n"
                         "the character '?' replaces non printable characters\n"
                         "Tabs are expanded according to tab stops every 8th column\n";

enum class systems { all, slash_asks_for_help, slash_is_a_name };

struct request_case {
    const char* name;
    const char* arguments; // as typed
    systems where;         // where the row holds
    int status;
    std::string out; // console text, each line end as LF
    std::string err;
};

const request_case request_cases[] = {
    {"help", "--help", systems::all, 0, help, ""},
    {"version", "--version", systems::all, 0, banner, ""},
    {"help_and_a_name", "--help T.SRC", systems::all, 1, "", banner + usage},
    {"a_name_and_help", "T.SRC --help", systems::all, 1, "", banner + usage},
    {"version_and_help", "--version --help", systems::all, 1, "", banner + usage},
    // Only the words themselves: anything else is a name.
    {"help_in_capitals", "--HELP", systems::all, 1, "", banner + "input  file   error\n"},
    {"help_cut_short", "--hel", systems::all, 1, "", banner + "input  file   error\n"},
    {"help_run_on", "--helps", systems::all, 1, "", banner + "input  file   error\n"},
    {"one_dash", "-help", systems::all, 1, "", banner + "input  file   error\n"},
    {"short_h", "-h", systems::all, 1, "", banner + "input  file   error\n"},
    {"version_cut_short", "--vers", systems::all, 1, "", banner + "input  file   error\n"},
    {"slash_help", "/help", systems::all, 1, "", banner + "input  file   error\n"},
    // "/?", where "?" stands in no file name.
    {"slash_question", "/?", systems::slash_asks_for_help, 0, help, ""},
    {"slash_question_and_a_name", "/? T.SRC", systems::slash_asks_for_help, 1, "", banner + usage},
    {"slash_question_twice", "/? /?", systems::slash_asks_for_help, 1, "", banner + usage},
    {"slash_question_is_a_name", "'/?'", systems::slash_is_a_name, 1, "",
     banner + "input  file   error\n"},
};

void PrintTo(const request_case& row, std::ostream* out) {
    *out << row.name;
}

bool slash_asks_for_help() {
#if defined(_WIN32)
    return true;
#else
    return on_dos();
#endif
}

class requests : public end_to_end, public ::testing::WithParamInterface<request_case> {};

TEST_P(requests, answer_with_their_bytes_and_status) {
    const request_case& row = GetParam();
    if (row.where != systems::all &&
        (row.where == systems::slash_asks_for_help) != slash_asks_for_help()) {
        GTEST_SKIP() << "\"/?\" is " << (slash_asks_for_help() ? "the help" : "a name") << " here";
    }
    run_result result = run(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(same_bytes(console(row.out), result.out));
    EXPECT_TRUE(same_bytes(console(row.err), result.err));
    EXPECT_TRUE(fs::is_empty("."));
}

INSTANTIATE_TEST_SUITE_P(cases, requests, ::testing::ValuesIn(request_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// A file named like the options is listed as any other, by a name that is not the option.
TEST_F(end_to_end, files_named_like_the_options_are_listed) {
    fs::create_directory("SUB");
    write_file("--help", "x\n");
    set_mtime("--help", march_14_1990);
    write_file("SUB/--help", "x\n");
    set_mtime("SUB/--help", march_14_1990);
    struct row {
        const char* arguments;
        const char* listing;
        const char* listing_on_dos; // DOS makes its names in capitals
    };
    for (const row& each : {row{"./--help", "./--help.lst", "--HELP.lst"},
                            row{"SUB/--help", "SUB/--help.lst", "SUB/--HELP.lst"}}) {
        run_result result = run(each.arguments);
        EXPECT_EQ(result.status, 0) << each.arguments;
        EXPECT_TRUE(same_bytes(console(std::string("1 lines read from ") + each.arguments +
                                       "\noutput written to file " + each.listing + "\n"),
                               result.out));
        EXPECT_TRUE(same_bytes(console(banner), result.err)) << each.arguments;
        EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                               "FILE:  " +
                                   std::string(each.arguments) +
                                   "          14-MAR-1990   9:25  \r\n"
                                   "**************************************************\r\n"
                                   "   1  x\r\n\r\n\x1a",
                               read_file(on_dos() ? each.listing_on_dos : each.listing)))
            << each.arguments;
    }
}

#if !defined(_WIN32)
TEST_F(end_to_end, help_and_version_to_a_full_standard_output_are_reported) {
    if (on_dos()) {
        GTEST_SKIP() << "DOS has no /dev/full";
    }
    for (const char* arguments : {"--help", "--version"}) {
        run_result result = run(arguments, "/dev/full");
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_TRUE(same_bytes("standard output write error\n", result.err)) << arguments;
    }
}
#else
// Windows gives the stamp in the system's time zone (UTC here, as Wine takes it from the TZ it
// starts in), whatever TZ the program's own environment holds.
TEST_F(end_to_end, the_stamp_takes_no_tz_from_the_environment) {
    EXPECT_NE(listing_under_tz("XST-5").find("FILE:  T.SRC          14-MAR-1990   9:25  \r\n"),
              std::string::npos);
}
#endif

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

// A directory part as this system's users type it: with '\' on DOS and Windows.
std::string in_folders(const std::string& name) {
#if defined(_WIN32)
    const bool backslash = true;
#else
    const bool backslash = on_dos();
#endif
    std::string typed = name;
    if (backslash) {
        std::replace(typed.begin(), typed.end(), '/', '\\');
    }
    return typed;
}

// The listing of "x\n" from a source of 14 March 1990, 9:25 UTC, with the name its header shows.
std::string listing_of_x(const std::string& shown_name) {
    return "\r\n**************************************************\r\n"
           "FILE:  " +
           shown_name +
           "          14-MAR-1990   9:25  \r\n"
           "**************************************************\r\n"
           "   1  x\r\n\r\n\x1a";
}

TEST_F(end_to_end, a_listing_goes_beside_its_source_through_dotted_directories) {
    fs::create_directories("LIB.V2/SUB.D");
    write_file("LIB.V2/SUB.D/T.SRC", "x\n");
    set_mtime("LIB.V2/SUB.D/T.SRC", march_14_1990);
    const std::string name = in_folders("LIB.V2/SUB.D/T.SRC");
    run_result result = run(name);
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(listing_of_x(name), read_file("LIB.V2/SUB.D/T.lst")));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + name + "\noutput written to file " +
                                   in_folders("LIB.V2/SUB.D/T.lst") + "\n"),
                           result.out));
    // Nothing beside the folders: no LIB.lst, no .lst.
    EXPECT_EQ(names_here(), "LIB.V2");
    fs::current_path("LIB.V2");
    EXPECT_EQ(names_here(), "SUB.D");
    fs::current_path("..");
}

// As `find . -name '*.SRC' -exec vorlist {} \;` runs it: each listing in its source's folder.
TEST_F(end_to_end, sources_found_in_several_folders_get_a_listing_each) {
    const char* const sources[] = {"./LIB/A.SRC", "./SRC/B.SRC", "./C.SRC"};
    for (const char* source : sources) {
        fs::create_directories(fs::path(source).parent_path());
        write_file(source, "x\n");
        set_mtime(source, march_14_1990);
    }
    for (const char* source : sources) {
        run_result result = run(in_folders(source));
        EXPECT_EQ(result.status, 0) << source;
    }
    for (const char* source : sources) {
        std::string listing = std::string(source, std::strlen(source) - 4) + ".lst";
        EXPECT_TRUE(same_bytes(listing_of_x(in_folders(source)), read_file(listing)));
    }
    EXPECT_EQ(names_here(), "C.SRC C.lst LIB SRC");
}

// A name of 70 bytes and one of 71, made of folders of 8.3 names on DOS. The longer one's
// first 70 bytes name a file too, which it must not list.
struct long_names {
    std::string folders; // made beforehand, "" for none
    std::string of_70;
    std::string of_71;
};

long_names long_names_here() {
    if (on_dos()) {
        std::string folders = "ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH";
        return {folders, folders + "/ABCDE.SRC", folders + "/ABCDEF.SRC"};
    }
    return {"", std::string(66, 'N') + ".SRC", std::string(67, 'N') + ".SRC"};
}

TEST_F(end_to_end, a_name_of_70_bytes_is_listed) {
    long_names names = long_names_here();
    ASSERT_EQ(names.of_70.size(), 70u);
    if (!names.folders.empty()) {
        fs::create_directories(names.folders);
    }
    write_file(names.of_70, "x\n");
    set_mtime(names.of_70, march_14_1990);
    const std::string name = in_folders(names.of_70);
    run_result result = run(name);
    ASSERT_EQ(result.status, 0);
    std::string listing = names.of_70.substr(0, 66) + ".lst";
    EXPECT_TRUE(same_bytes(listing_of_x(name), read_file(listing)));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + name + "\noutput written to file " +
                                   in_folders(listing) + "\n"),
                           result.out));
}

TEST_F(end_to_end, a_name_past_70_bytes_is_refused_before_anything_is_opened) {
    long_names names = long_names_here();
    ASSERT_EQ(names.of_71.size(), 71u);
    if (!names.folders.empty()) {
        fs::create_directories(names.folders);
    }
    const std::string cut = names.of_71.substr(0, 70);
    for (const std::string& source : {names.of_71, cut}) {
        write_file(source, "x\n");
    }
    const std::string before = names_here();
    expect_failure(run(in_folders(names.of_71)), "input  file   error\n");
    EXPECT_EQ(names_here(), before);
    for (const std::string& source : {names.of_71, cut}) {
        EXPECT_TRUE(same_bytes("x\n", read_file(source)));
    }
    EXPECT_FALSE(file_exists(cut + ".lst"));
    EXPECT_FALSE(file_exists(names.of_71.substr(0, 67) + ".lst"));
}

// Names on Windows and DOS hold no byte below 0x20; DEL stands for those there.
bool names_take_control_bytes() {
#if defined(_WIN32)
    return false;
#else
    return !on_dos();
#endif
}

// What a terminal or a printer would act on shows as '?', in the header and in the report;
// the files are the ones named.
TEST_F(end_to_end, control_bytes_of_a_name_show_as_question_marks) {
    const std::string name = names_take_control_bytes() ? "e\x1b[2J\x7f.src" : "E\x7f.SRC";
    const std::string shown = names_take_control_bytes() ? "e?[2J?.src" : "E?.SRC";
    write_file(name, "x\n");
    set_mtime(name, march_14_1990);
    run_result result = run(on_dos() ? name : "\"" + name + "\"");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string listing = name.substr(0, name.size() - 4) + ".lst";
    EXPECT_TRUE(same_bytes(listing_of_x(shown), read_file(listing)));
    EXPECT_TRUE(same_bytes(console("1 lines read from " + shown + "\noutput written to file " +
                                   shown.substr(0, shown.size() - 4) + ".lst\n"),
                           result.out));
    EXPECT_TRUE(same_bytes(console(banner), result.err));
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
    EXPECT_NE(listing_under_tz("XST-5").find("FILE:  T.SRC          14-MAR-1990   14:25  \r\n"),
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
// Its whole listing, of 14 March 1990, 9:25.
const std::string fault_listing =
    header + "   1  abc\r\n   2  defgh\r\n   3  ijklmnop\r\n   4  qr\r\n" + trailer;

// Runs the faulty build on T.SRC with the faults set (VORLIST_FAULT, VORLIST_SHORT,
// VORLIST_KILL and VORLIST_SIGNAL; "" for none), which hold for that run only.
run_result run_faulty(const char* fault, const char* short_io, const char* kill = "",
                      const char* signal = "") {
    set_env("VORLIST_FAULT", fault);
    set_env("VORLIST_SHORT", short_io);
    set_env("VORLIST_KILL", kill);
    set_env("VORLIST_SIGNAL", signal);
    run_result result = run("T.SRC", "", faulty_path);
    set_env("VORLIST_FAULT", "");
    set_env("VORLIST_SHORT", "");
    set_env("VORLIST_KILL", "");
    set_env("VORLIST_SIGNAL", "");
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
    {"short_reads_and_writes", "", "3", 0, "", true, fault_listing},
    // A source that cannot be closed has lost nothing: the run succeeds.
    {"source_not_closed", "close:3", "", 0, "", true, fault_listing},
    // Write-back that does not start is only later: the run succeeds.
    {"writeback_not_started", "start_writeback:1", "", 0, "", true, fault_listing},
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

// A source whose listing fills several of the streams' buffers, of 192 KiB: its listing is
// written by a thread of its own while it is formatted, from a ring of four buffers, which
// this wraps round more than once. Lines of "line NNNNN\n", and their listing.
struct long_source {
    std::string source;
    std::string body;
};

long_source lines_past_the_ring() {
    long_source made;
    for (int n = 1; n <= 90000; ++n) {
        std::string number = std::to_string(n);
        made.source += "line " + number + "\n";
        made.body += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number +
                     "  line " + number + "\r\n";
    }
    return made;
}

// Every failure while the listing is written behind its formatting ends as it does when it is
// written as it goes: its message and status, the old listing as it was, nothing else left.
// The writes fail in the writing thread, the read in the formatting one while the other
// writes; short writes alone change nothing.
TEST_F(end_to_end, failures_while_the_listing_is_written_behind_keep_the_old_listing) {
    struct row {
        const char* fault;
        const char* short_io;
        const char* message; // after the banner, or "" where the run succeeds
    };
    const long_source big = lines_past_the_ring();
    for (const row& each : {row{"write:1", "", "output file write error\n"},
                            row{"write:3", "", "output file write error\n"},
                            row{"write:9", "", "output file write error\n"},
                            row{"write:40", "5000", "output file write error\n"},
                            row{"read:4", "", "input file read error\n"},
                            row{"close:2", "", "output file write error\n"}, row{"", "5000", ""}}) {
        write_file("T.SRC", big.source);
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, each.short_io);
        if (each.message[0] != '\0') {
            expect_failure(result, each.message);
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.fault;
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_bytes(header + big.body + trailer, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.fault;
    }
}

// Without an old listing, the same source is listed whole, and a failed write leaves none.
TEST_F(end_to_end, a_listing_written_behind_is_whole_or_not_at_all) {
    const long_source big = lines_past_the_ring();
    write_file("T.SRC", big.source);
    set_mtime("T.SRC", march_14_1990);
    run_result result = run("T.SRC");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + big.body + trailer, read_file("T.lst")));
    EXPECT_TRUE(same_bytes(console("90000 lines read from T.SRC\noutput written to file T.lst\n"),
                           result.out));
    fs::remove("T.lst");
    expect_failure(run_faulty("write:5", ""), "output file write error\n");
    EXPECT_EQ(names_here(), "T.SRC");
}

// Each step of the replacement failing, with and without an old listing: refused while nothing
// has changed, written in place where a new file could not keep what the old one is, or the
// old listing put back. Never a listing cut short, never neither, never a file left behind.
enum class left { as_before, new_listing };

struct replace_case {
    const char* name;
    const char* fault;
    int status;
    const char* message; // after the banner
    left listing;
    bool old_only = false; // a step taken only where an old listing stands
};

const replace_case replace_cases[] = {
    // the new file beside the listing cannot be made
    {"create_refused_by_permission", "create:1:permission", 0, "", left::new_listing},
    {"create_without_room", "create:1:no_room", 1, "output file open error\n", left::as_before},
    {"create_failing_otherwise", "create:1:other", 1, "output file open error\n", left::as_before},
    {"create_finding_a_name_taken", "create:1:exists", 0, "", left::new_listing},
    {"create_finding_every_name_taken", "create:*:exists", 1, "output file open error\n",
     left::as_before},
    {"in_place_refused_too", "create:1:permission,open_in_place:1", 1, "output file open error\n",
     left::as_before},
    // the new file cannot be given the old one's owner, group or permissions
    {"owner_not_given", "pass_facts:1:permission", 0, "", left::new_listing, true},
    {"facts_failing_otherwise", "pass_facts:1:other", 1, "output file open error\n",
     left::as_before, true},
    // the replace itself
    {"replace_untouched", "replace:1:untouched", 1, "output file write error\n", left::as_before},
    {"replace_busy_for_a_moment", "replace:1:busy,replace:2:busy", 0, "", left::new_listing},
    {"replace_busy_for_good", "replace:*:busy", 1, "output file write error\n", left::as_before},
    // the tenth try is the last
    {"replace_busy_on_nine_tries",
     "replace:1:busy,replace:2:busy,replace:3:busy,replace:4:busy,replace:5:busy,"
     "replace:6:busy,replace:7:busy,replace:8:busy,replace:9:busy",
     0, "", left::new_listing},
    {"replace_busy_on_all_ten_tries",
     "replace:1:busy,replace:2:busy,replace:3:busy,replace:4:busy,replace:5:busy,"
     "replace:6:busy,replace:7:busy,replace:8:busy,replace:9:busy,replace:10:busy",
     1, "output file write error\n", left::as_before},
    {"replace_after_the_old_listing_went_aside", "replace:1:displaced", 1,
     "output file write error\n", left::as_before},
    // the new file cannot be removed after a failure: the run still fails
    {"new_file_not_removed", "write:1,remove:1", 1, "output file write error\n", left::as_before},
};

void PrintTo(const replace_case& row, std::ostream* out) {
    *out << row.name;
}

class replace_steps : public end_to_end, public ::testing::WithParamInterface<replace_case> {};

TEST_P(replace_steps, leave_the_old_listing_or_the_whole_new_one) {
    const replace_case& row = GetParam();
    for (bool old : {true, false}) {
        if (!old && row.old_only) {
            continue;
        }
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        if (old) {
            write_file("T.lst", old_listing);
        }
        run_result result = run_faulty(row.fault, "");
        EXPECT_EQ(result.status, row.status) << "old listing: " << old;
        EXPECT_TRUE(same_bytes(console(banner + row.message), result.err)) << old;
        if (row.listing == left::new_listing) {
            EXPECT_TRUE(same_bytes(fault_listing, read_file("T.lst"))) << old;
        } else if (old) {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        bool listing_left = row.listing == left::new_listing || old;
        // A new file that could not be removed is the one thing a failure may leave.
        std::string names = names_here();
        if (std::string(row.name) == "new_file_not_removed") {
            int others = 0;
            for (const auto& entry : fs::directory_iterator(".")) {
                std::string name = entry.path().filename().string();
                others += name != "T.SRC" && name != "T.lst" && name.rfind("T.", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(others, 1) << names;
            EXPECT_EQ(file_exists("T.lst"), listing_left) << names;
        } else {
            EXPECT_EQ(names, listing_left ? "T.SRC T.lst" : "T.SRC") << old;
        }
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(cases, replace_steps, ::testing::ValuesIn(replace_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the old listing went aside and cannot come back, the new one takes its place whole;
// where neither can, both stay, each whole, under their own names.
TEST_F(end_to_end, a_listing_set_aside_is_never_lost_with_the_new_one) {
    const std::string& new_listing = fault_listing;
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    expect_failure(run_faulty("replace:1:displaced,rename:1", ""), "output file write error\n");
    EXPECT_TRUE(same_bytes(new_listing, read_file("T.lst")));
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name != "T.SRC" && name != "T.lst") {
            others.push_back(name);
        }
    }
    ASSERT_EQ(others.size(), 1u) << names_here();
    EXPECT_TRUE(same_bytes(old_listing, read_file(others[0])));

    fs::remove(others[0]);
    write_file("T.lst", old_listing);
    expect_failure(run_faulty("replace:1:displaced,rename:1,rename:2", ""),
                   "output file write error\n");
    EXPECT_FALSE(file_exists("T.lst"));
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename() != "T.SRC") {
            contents.push_back(read_file(entry.path().string()));
        }
    }
    std::sort(contents.begin(), contents.end());
    ASSERT_EQ(contents.size(), 2u) << names_here();
    EXPECT_TRUE(same_bytes(header.substr(0, 2) + contents[0].substr(2), new_listing));
    EXPECT_TRUE(same_bytes(old_listing, contents[1]));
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

// Killed at the last moment before the replace, its listing written whole and on its way to the
// disk, the run leaves the old listing as it was, and the new one whole beside it.
TEST_F(end_to_end, a_run_killed_before_its_replace_leaves_the_old_listing) {
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    run_result result = run_faulty("", "", "start_writeback:1");
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(".")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].rfind("T.lst.", 0), 0u) << left[2];
    EXPECT_TRUE(same_bytes(fault_listing, read_file(left[2])));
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
    explicit as_plain_user(const char* who = "--reuid=65534 --regid=65534 --clear-groups")
        : saved_path(vorlist_path), copy(fs::current_path().string() + ".bin") {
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
        run_prefix = std::string("setpriv ") + who + " ";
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

struct owner_facts {
    uid_t owner;
    gid_t group;
    mode_t mode;
    ino_t file;
};

owner_facts owner_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return {info.st_uid, info.st_gid, info.st_mode & 07777, info.st_ino};
}

// A listing keeps its owner, its group and its permission bits (set-id and sticky bits
// aside), whoever updates it: replaced where the new file can be given them, written in place
// where it cannot. As root, which can give any file to anyone, through setpriv as others.
TEST_F(end_to_end, a_listing_keeps_its_owner_group_and_mode_whoever_updates_it) {
    if (geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "files of other users need root, and setpriv";
    }
    const std::string listing = header + "   1  x\r\n" + trailer;
    struct row {
        const char* name;
        const char* who; // setpriv's arguments, or "" for root itself
        owner_facts old;
        owner_facts expected;
        bool in_place;
    };
    const row rows[] = {
        // user 1000 of group 2000 updates user 1001's listing, shared in that group
        {"group_shared",
         "--reuid=1000 --regid=1000 --groups=2000",
         {1001, 2000, 0660, 0},
         {1001, 2000, 0660, 0},
         true},
        // a user's own listing in one of their groups, not their first one
        {"own_in_another_group",
         "--reuid=1000 --regid=1000 --groups=2000",
         {1000, 2000, 0640, 0},
         {1000, 2000, 0640, 0},
         false},
        {"users_listing_updated_by_root", "", {1000, 1000, 0640, 0}, {1000, 1000, 0640, 0}, false},
        {"set_id_bits_dropped", "", {1000, 1000, 06777, 0}, {1000, 1000, 0777, 0}, false},
    };
    ASSERT_EQ(chmod(".", 0777), 0);
    for (const row& each : rows) {
        write_file("T.SRC", "x\n");
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        ASSERT_EQ(chown("T.lst", each.old.owner, each.old.group), 0);
        ASSERT_EQ(chmod("T.lst", each.old.mode), 0);
        ino_t before = owner_of("T.lst").file;
        run_result result{};
        if (each.who[0] != '\0') {
            as_plain_user user(each.who);
            result = run("T.SRC");
        } else {
            result = run("T.SRC");
        }
        EXPECT_EQ(result.status, 0) << each.name << result.err;
        EXPECT_TRUE(same_bytes(listing, read_file("T.lst"))) << each.name;
        owner_facts after = owner_of("T.lst");
        EXPECT_EQ(after.owner, each.expected.owner) << each.name;
        EXPECT_EQ(after.group, each.expected.group) << each.name;
        EXPECT_EQ(after.mode, each.expected.mode) << each.name;
        EXPECT_EQ(after.file == before, each.in_place) << each.name;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.name;
        fs::remove("T.lst");
    }
}

#if defined(__linux__)
// A new listing is made as any new file is, so that a directory's default access list gives
// it what it gives every new file there: the group bits, which show the list's mask, rw-.
TEST_F(end_to_end, a_new_listing_takes_the_directorys_default_access_list) {
    fs::create_directory("shared");
    // user::rwx user:1000:rw- group::r-x mask::rwx other::r-x, as the system keeps it: a
    // version, then for each entry its tag, its permissions and its user or group.
    const unsigned char acl[] = {2,    0,    0,    0,    1,    0,    7,    0,    0xff, 0xff, 0xff,
                                 0xff, 2,    0,    6,    0,    0xe8, 3,    0,    0,    4,    0,
                                 5,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,    7,    0,    0xff,
                                 0xff, 0xff, 0xff, 0x20, 0,    5,    0,    0xff, 0xff, 0xff, 0xff};
    if (setxattr("shared", "system.posix_acl_default", acl, sizeof acl, 0) != 0) {
        GTEST_SKIP() << "no access lists on this file system";
    }
    write_file("shared/T.SRC", "x\n");
    mode_t old_mask = umask(022);
    run_result result = run("shared/T.SRC");
    write_file("shared/OTHER", "");
    umask(old_mask);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(mode_of("shared/T.lst") & 0070u, 0060u);
    EXPECT_EQ(mode_of("shared/T.lst"), mode_of("shared/OTHER"));
}
#endif

// Until it has the old listing's permissions, the new one is for its owner's eyes only, even
// under a umask that lets others read new files.
TEST_F(end_to_end, the_new_listing_is_private_until_it_has_the_old_ones_mode) {
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    ASSERT_EQ(chmod("T.lst", 0600), 0);
    mode_t old_mask = umask(022);
    run_result result = run_faulty("", "", "pass_facts:1");
    umask(old_mask);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    int found = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("T.lst.", 0) == 0) {
            ++found;
            EXPECT_EQ(mode_of(name.c_str()), 0600u) << name;
        }
    }
    EXPECT_EQ(found, 1) << names_here();
}

// An interruption between any two steps removes the new file and ends the run by the same
// signal; the old listing stays, or, once it has been replaced, the new one stands whole.
TEST_F(end_to_end, an_interrupted_run_removes_its_new_file) {
    struct row {
        const char* step;
        const char* signal;
        int number;
        bool replaced;
    };
    const row rows[] = {
        {"create:1:INT", "INT", SIGINT, false},    {"pass_facts:1:TERM", "TERM", SIGTERM, false},
        {"write:3:HUP", "HUP", SIGHUP, false},     {"close:2:INT", "INT", SIGINT, false},
        {"replace:1:TERM", "TERM", SIGTERM, true}, {"remove:1:HUP", "HUP", SIGHUP, false},
    };
    for (const row& each : rows) {
        write_file("T.SRC", many_lines());
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        // remove:1 comes only after a failure: the first write fails.
        bool after_failure = std::string(each.step).rfind("remove", 0) == 0;
        run_result result = run_faulty(after_failure ? "write:1" : "", "1000", "", each.step);
        EXPECT_EQ(result.status, 128 + each.number) << each.step;
        if (each.replaced) {
            std::string listing = read_file("T.lst");
            EXPECT_TRUE(same_bytes(header, listing.substr(0, header.size()))) << each.step;
            EXPECT_TRUE(same_bytes("12000  z\r\n" + trailer, listing.substr(listing.size() - 13)))
                << each.step;
        } else {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.step;
        }
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.step;
    }
}

// Starts vorlist on T.SRC, a FIFO that writer holds open so that the run waits for more, with
// the signal ignored from the start where one is given (0 for none), and waits until the run
// has made its new file: the run's process id, or -1.
pid_t start_waiting_run(int writer, int ignored) {
    pid_t child = fork();
    if (child == 0) {
        close(writer);
        if (ignored != 0) {
            (void)signal(ignored, SIG_IGN);
        }
        std::string command =
            "exec " + emulator + "\"" + vorlist_path + "\" T.SRC >/dev/null 2>/dev/null";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool created = false;
    for (int wait = 0; child > 0 && wait < 1000 && !created; ++wait) {
        for (const auto& entry : fs::directory_iterator(".")) {
            created = created || entry.path().filename().string().rfind("T.lst.", 0) == 0;
        }
        if (!created) {
            usleep(10000);
        }
    }
    EXPECT_TRUE(created) << "no new file within 10 s";
    return child;
}

// The same for real: a run waiting on a source that never ends, stopped by each signal from
// outside once its new file is there.
TEST_F(end_to_end, a_signal_from_outside_leaves_the_old_listing) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(writer, 0);
        ASSERT_GT(child, 0);
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << number;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << number;
        fs::remove("T.SRC");
    }
}

// A signal that the run was started to ignore (nohup's SIGHUP, a background job's SIGINT) stays
// ignored: the run goes on to its end and its new listing stands.
TEST_F(end_to_end, a_signal_ignored_from_the_start_stays_ignored) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(writer, number);
        ASSERT_GT(child, 0);
        kill(child, number);
        // The source ends once its last writer has gone.
        ASSERT_EQ(write(writer, "z\n", 2), 2);
        close(writer);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << number;
        std::string listing = read_file("T.lst");
        EXPECT_TRUE(same_bytes("   1  z\r\n" + trailer, listing.substr(listing.size() - 12)))
            << number;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << number;
        fs::remove("T.SRC");
    }
}

#if defined(__linux__)
// The threads of a process, from /proc: 0 where it cannot be read.
int threads_of(pid_t process) {
    int count = 0;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        (void)entry;
        ++count;
    }
    return count;
}

// A run waiting on a source that has given it next to nothing has no thread but its own (and
// those of a sanitizer's run-time); once its listing has filled a buffer it has one more,
// writing the listing behind, and a signal from outside then still removes the new file and
// leaves the old listing.
TEST_F(end_to_end, a_signal_while_the_listing_is_written_behind_leaves_the_old_listing) {
    if (!emulator.empty()) {
        GTEST_SKIP() << "an emulator's own threads would be counted";
    }
    if (VORLIST_THREADS_BUILT == 0) {
        GTEST_SKIP() << "built without threads: the listing is written as it goes";
    }
    const std::string source = lines_past_the_ring().source;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(writer, 0);
        ASSERT_GT(child, 0);
        const int own = threads_of(child);
        EXPECT_GE(own, 1) << number;
        // The pipe takes the source as fast as the run reads it.
        for (std::size_t at = 0; at < source.size();) {
            ssize_t put = write(writer, source.data() + at, source.size() - at);
            ASSERT_GT(put, 0);
            at += static_cast<std::size_t>(put);
        }
        int threads = 0;
        // A sanitizer's run-time may start a thread of its own meanwhile.
        for (int wait = 0; wait < 1000 && (threads = threads_of(child)) <= own; ++wait) {
            usleep(10000);
        }
        EXPECT_GT(threads, own) << number;
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << number;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << number;
        fs::remove("T.SRC");
    }
}
#endif

// A file system with no inode and no space left: no new file can be made, so the run is
// refused before anything is read, and the old listing stays. In a mount namespace of the
// test's own, so that nothing stays mounted whatever happens; as root only.
TEST_F(end_to_end, a_file_system_without_a_free_inode_refuses_and_keeps_the_old_listing) {
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a mount namespace and a small file system need root";
    }
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    fs::create_directory("small");
    std::string script =
        "mount -t tmpfs -o size=64k,nr_inodes=8 vorlist-test small || exit 99; "
        "cp T.SRC T.lst small/ || exit 98; cd small; "
        "i=0; while touch F$i 2>/dev/null; do i=$((i+1)); done; "
        "head -c 100000 /dev/zero >FULL 2>/dev/null; "
        "ls T.lst.* >/dev/null 2>&1 && exit 97; " +
        emulator + "\"" + vorlist_path +
        "\" T.SRC >../out 2>../err; echo $? >../status; "
        "ls -A | grep -v \"^F\" | tr \"\\n\" \" \" >../names; cp T.lst ../after.lst";
    int ran = std::system(("unshare -m sh -c '" + script + "'").c_str());
    ASSERT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << "set-up failed: " << ran;
    EXPECT_TRUE(same_bytes("1\n", read_file("status")));
    EXPECT_TRUE(same_bytes(banner + "output file open error\n", read_file("err")));
    EXPECT_TRUE(same_bytes("", read_file("out")));
    EXPECT_TRUE(same_bytes("T.SRC T.lst ", read_file("names")));
    EXPECT_TRUE(same_bytes(old_listing, read_file("after.lst")));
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
    set_mtime("T.SRC", march_14_1990); // a date text of a known length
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

// DOS loads a .COM into whatever memory is free, if only its image fits; VORLIST.COM needs
// about 52 KB, all within its one segment.
TEST_F(end_to_end, on_dos_too_little_memory_is_refused_before_anything_is_written) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS gives a program less memory than it needs";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    for (const char* kilobytes : {"/20", "/40", "/51"}) {
        dos_memory = kilobytes;
        run_result result = run("T.SRC");
        dos_memory.clear();
        EXPECT_EQ(result.status, 1) << kilobytes;
        EXPECT_TRUE(same_bytes("not enough memory\r\n", result.err)) << kilobytes;
        EXPECT_TRUE(same_bytes("", result.out)) << kilobytes;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << kilobytes;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << kilobytes;
    }
    dos_memory = "/60";
    run_result result = run("T.SRC");
    dos_memory.clear();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
}

// DOS renames no file over another: the old listing goes aside under a backup name, the new
// one takes its name, and the backup goes. Each of those steps failing, in the real DOS code,
// through FAULTY.COM's renames and removals.
TEST_F(end_to_end, on_dos_a_listing_set_aside_comes_back_or_the_new_one_stands_whole) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS sets the old listing aside";
    }
    const std::string& new_listing = fault_listing;
    struct row {
        const char* fault;
        bool old;            // an old listing there before
        const char* stale;   // a backup that a killed run left, or ""
        int status;          // "output file write error" for 1
        const char* listing; // T.lst after: "old", "new" or "" for none
        const char* names;   // all the names after
        const char* backup;  // the old listing's name where it is kept beside, or ""
    };
    const row rows[] = {
        {"", true, "", 0, "new", "T.SRC T.lst", ""},
        {"", false, "", 0, "new", "T.SRC T.lst", ""},
        // the old listing cannot be set aside, or without one, the new one not renamed
        {"rename:1", true, "", 1, "old", "T.SRC T.lst", ""},
        {"rename:1", false, "", 1, "", "T.SRC", ""},
        // the new one cannot take its name: the old one comes back
        {"rename:2", true, "", 1, "old", "T.SRC T.lst", ""},
        // nor can the old one come back: the new one stands whole, the old one beside it
        {"rename:2,rename:3", true, "", 1, "new", "T.$B0 T.SRC T.lst", "T.$B0"},
        // the backup is not removed: the run is done, and the old listing stays beside
        {"remove:1", true, "", 0, "new", "T.$B0 T.SRC T.lst", "T.$B0"},
        // a backup left by a killed run stays as it is, and the next name is taken
        {"", true, "T.$B0", 0, "new", "T.$B0 T.SRC T.lst", ""},
        {"rename:2", true, "T.$B0", 1, "old", "T.$B0 T.SRC T.lst", ""},
    };
    const std::string stale = "a backup of long ago\r\n";
    for (const row& each : rows) {
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        std::string context = std::string(each.fault) + (each.old ? " old" : "") + each.stale;
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        if (each.old) {
            write_file("T.lst", old_listing);
        }
        if (each.stale[0] != '\0') {
            write_file(each.stale, stale);
        }
        run_result result = run_faulty(each.fault, "");
        EXPECT_EQ(result.status, each.status) << context;
        EXPECT_TRUE(same_bytes(
            console(banner + (each.status == 0 ? "" : "output file write error\n")), result.err))
            << context;
        std::string listing = each.listing;
        if (!listing.empty()) {
            EXPECT_TRUE(
                same_bytes(listing == "old" ? old_listing : new_listing, read_file("T.lst")))
                << context;
        }
        EXPECT_EQ(names_here(), each.names) << context;
        if (each.backup[0] != '\0') {
            EXPECT_TRUE(same_bytes(old_listing, read_file(each.backup))) << context;
        }
        if (each.stale[0] != '\0') {
            EXPECT_TRUE(same_bytes(stale, read_file(each.stale))) << context;
        }
    }
}

// On a FAT floppy image in DOSBox, as the test says: its root directory and space filled.
class on_fat_image {
  public:
    on_fat_image(int root_slots_free, long bytes_free) : saved(disk) {
        disk = dos_disk{true, root_slots_free, bytes_free};
    }
    ~on_fat_image() { disk = saved; }
    on_fat_image(const on_fat_image&) = delete;
    on_fat_image& operator=(const on_fat_image&) = delete;

  private:
    dos_disk saved;
};

// DOS has no directory permissions: a new file that cannot be made beside the listing, as in a
// full root directory (224 slots on a 1.44 MB floppy), refuses the run before anything is read,
// with or without space on the disk, and changes nothing.
TEST_F(end_to_end, on_dos_a_full_root_directory_refuses_and_changes_nothing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full root directory is posed on a FAT image in DOSBox";
    }
    for (bool old : {true, false}) {
        for (long bytes_free : {-1L, 0L}) {
            write_file("T.SRC", fault_source);
            if (old) {
                write_file("T.lst", old_listing);
            }
            run_result result{};
            {
                on_fat_image image(0, bytes_free);
                result = run("T.SRC");
            }
            std::string context =
                std::string(old ? "old listing, " : "") + (bytes_free < 0 ? "space" : "no space");
            expect_failure(result, "output file open error\n");
            EXPECT_TRUE(same_bytes(fault_source, read_file("T.SRC"))) << context;
            if (old) {
                EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << context;
            }
            EXPECT_EQ(names_here(), old ? "T.SRC T.lst" : "T.SRC") << context;
            fs::remove("T.lst");
        }
    }
}

// One slot left: the new file takes it, and DOSBox's rename needs one more, where real DOS
// renames in the slot it has; the old listing then stays as it was.
TEST_F(end_to_end, on_dos_a_root_directory_with_one_free_slot_keeps_the_old_listing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full root directory is posed on a FAT image in DOSBox";
    }
    write_file("T.SRC", fault_source);
    write_file("T.lst", old_listing);
    run_result result{};
    {
        on_fat_image image(1, -1);
        result = run("T.SRC");
    }
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A full disk, for real: a FAT image with two clusters free, and a listing of 24 KB. The write
// that finds no room fails the run; the new file goes, and the old listing stays.
TEST_F(end_to_end, on_dos_a_full_disk_fails_the_write_and_keeps_the_old_listing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full disk is posed on a FAT image in DOSBox";
    }
    std::string source;
    for (int i = 0; i < 3000; ++i) {
        source += "z\n";
    }
    for (bool old : {true, false}) {
        write_file("T.SRC", source);
        if (old) {
            write_file("T.lst", old_listing);
        }
        run_result result{};
        {
            on_fat_image image(-1, 1024);
            result = run("T.SRC");
        }
        expect_failure(result, "output file write error\n");
        if (old) {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), old ? "T.SRC T.lst" : "T.SRC") << old;
        fs::remove("T.lst");
    }
}

// A full disk under standard output, for real: the listing takes the FAT image's last cluster,
// and the report, added to a file that fills its own cluster, finds none. (DOSBox reports a
// write into an empty file on a full disk as done, where DOS writes nothing.)
TEST_F(end_to_end, on_dos_a_full_standard_output_is_reported) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full disk is posed on a FAT image in DOSBox";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    const std::string before(512, 'r');
    write_file("REPORT.TXT", before);
    run_result result{};
    {
        on_fat_image image(-1, 512);
        result = run("T.SRC", ">C:\\REPORT.TXT");
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + "standard output write error\n"), result.err));
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_TRUE(same_bytes(before, read_file("REPORT.TXT")));
}

// DOS itself never says that another program holds the listing, but the seam can: the
// replace is tried again after a pause on the BIOS's clock, and given up after about a second.
TEST_F(end_to_end, on_dos_a_busy_listing_is_tried_again_after_a_pause) {
    if (!on_dos()) {
        GTEST_SKIP() << "the pause on the BIOS's clock is DOS's";
    }
    const std::string& new_listing = fault_listing;
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    run_result result = run_faulty("replace:1:busy,replace:2:busy", "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(new_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");

    write_file("T.lst", old_listing);
    expect_failure(run_faulty("replace:*:busy", ""), "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// DOS names the new file for the listing's stem, T.$$0 to T.$$9 and T.$$A to T.$$Z, the first
// that no file holds: files that killed runs left take names, until none is left.
TEST_F(end_to_end, on_dos_new_files_left_by_killed_runs_take_names_until_none_is_left) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS counts the new file's names";
    }
    const std::string counters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string left = "left by a killed run\r\n";
    for (std::size_t taken : {std::size_t{35}, std::size_t{36}}) {
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        write_file("T.SRC", "x\n");
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        std::string names;
        for (std::size_t n = 0; n < taken; ++n) {
            std::string name = std::string("T.$$") + counters[n];
            write_file(name, left);
            names += name + " ";
        }
        run_result result = run("T.SRC");
        if (taken == 35) {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
        } else {
            expect_failure(result, "output file open error\n");
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), names + "T.SRC T.lst") << taken;
        EXPECT_TRUE(same_bytes(left, read_file("T.$$0"))) << taken;
    }
}

// Ctrl-C and Ctrl-Break reach a DOS program through interrupt 23h, which FAULTY.COM calls
// before a step as DOS would within it: the run ends with status 1, its new file gone and the
// old listing as it was; held from the replace's first step to its last, it takes effect
// after the last, the new listing in place.
TEST_F(end_to_end, on_dos_ctrl_c_removes_the_new_file_and_ends_with_status_1) {
    if (!on_dos()) {
        GTEST_SKIP() << "interrupt 23h is DOS's";
    }
    const std::string& new_listing = fault_listing;
    struct row {
        const char* fault;
        const char* signal;
        bool replaced;
    };
    const row rows[] = {
        {"", "open_read:2", false},     {"", "create:1", false}, {"", "write:3", false},
        {"", "close:2", false},         {"", "replace:1", true}, {"", "rename:2", true},
        {"write:1", "remove:1", false},
    };
    for (const row& each : rows) {
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, "5", "", each.signal);
        EXPECT_EQ(result.status, 1) << each.signal;
        EXPECT_TRUE(same_bytes(console(banner), result.err)) << each.signal;
        EXPECT_TRUE(same_bytes(each.replaced ? new_listing : old_listing, read_file("T.lst")))
            << each.signal;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.signal;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The command under test: the one named on the command line, or the one built beside.
    if (argc > 2 && std::string(argv[1]) == "--dos") {
        dos_build = fs::absolute(argv[2]).string();
        // --fat: on a FAT floppy image instead of the host's folder.
        disk.image = argc > 3 && std::string(argv[3]) == "--fat";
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
