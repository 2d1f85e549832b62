// The end-to-end tests' fixture and shared texts, and their main, which takes the commands to
// run. Given --dos and a DOS build folder, the tests run VORLIST.COM in DOSBox, all but those for
// what DOS does not have; with --fat after them, on a FAT floppy image instead of the folder.
#include "fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
    {"failures_in_a_listing_of_several_buffers",
     "FAULTY.COM's failures are the injected_faults cases"},
    {"a_listing_of_several_buffers", "FAULTY.COM's failures are the injected_faults cases"},
    {"a_signal_after_several_buffers_are_written", "DOS has no signals"},
    {"a_file_system_without_a_free_inode_refuses_and_keeps_the_old_listing",
     "a tmpfs is the host's; a full FAT directory is on_dos_*"},
};

} // namespace

// An entry matches as the start of a test's name, because GoogleTest names the rows of a
// parameterized test with a suffix: "a_full_disk_is_reported" would cover
// "a_full_disk_is_reported/0" too. A new test whose name begins with an entry is therefore skipped
// on DOS as well. GTEST_SKIP returns from SetUp, and the test's body then does not run.
void end_to_end::SetUp() {
    temp_dir_test::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (const auto& [test, reason] : not_on_dos) {
        if (on_dos() && name.rfind(test, 0) == 0) {
            GTEST_SKIP() << reason;
        }
    }
}

// Keeps the whole of the runner's global disk before replacing it, so a guard inside another gives
// back the outer one's settings, and the last one gives back what main chose from --fat.
on_fat_image::on_fat_image(int root_slots_free, long bytes_free) : saved(disk) {
    disk = dos_disk{true, root_slots_free, bytes_free};
}

on_fat_image::~on_fat_image() {
    disk = saved;
}

// Source and body grow in the same pass, so that they cannot disagree. The 90000 lines make
// 978,894 bytes of source and 1,688,895 of body, which is more than four and more than eight
// buffers of 192 KiB.
long_source lines_past_several_buffers() {
    long_source made;
    for (int n = 1; n <= 90000; ++n) {
        std::string number = std::to_string(n);
        made.source += "line " + number + "\n";
        made.body += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number +
                     "  line " + number + "\r\n";
    }
    return made;
}

std::string names_here() {
    return names_in(".");
}

// The checks are EXPECT, not ASSERT, so one run shows the status and both streams where several
// are wrong.
void expect_failure(const run_result& result, const std::string& message) {
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + message), result.err));
    EXPECT_TRUE(same_bytes("", result.out));
}

// Elsewhere the name stays as it is, since a backslash is an ordinary character of a POSIX name.
std::string in_folders(const std::string& name) {
    std::string typed = name;
    if (on_windows || on_dos()) {
        std::replace(typed.begin(), typed.end(), '/', '\\');
    }
    return typed;
}

// The header is written out again because the shared one holds the name T.SRC. The name is not
// padded, so a longer one moves the date to the right.
std::string listing_of_x(const std::string& shown_name) {
    return "\r\n**************************************************\r\n"
           "FILE:  " +
           shown_name +
           "          14-MAR-1990   9:25  \r\n"
           "**************************************************\r\n"
           "   1  x\r\n\r\n\x1a";
}

// The source is empty, so the result is header and trailer alone, and only the date text can vary
// with the zone. TZ goes back to UTC, the value that main sets, and not to one that a caller had
// set.
std::string listing_under_tz(const char* zone) {
    write_file("T.SRC", "");
    set_mtime("T.SRC", march_14_1990);
    set_env("TZ", zone);
    run_result result = run({"T.SRC"});
    set_env("TZ", "UTC");
    EXPECT_EQ(result.status, 0);
    return read_file("T.lst");
}

// The 12000 lines are 24,000 bytes of source but 110,001 listed: 9 bytes for each line up to 9999,
// 10 for each of the 2001 after it.
std::string many_lines() {
    std::string source;
    for (int i = 0; i < 12000; ++i) {
        source += "z\n";
    }
    return source;
}

// GoogleTest takes its own flags out of argv first, so that the places counted below hold only
// this program's arguments.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The command under test: the one named on the command line, or the one built beside.
    if (argc > 2 && std::string(argv[1]) == "--dos") {
        dos_build = fs::absolute(argv[2]).string();
        // --fat: on a FAT floppy image instead of the host's folder.
        disk.image = argc > 3 && std::string(argv[3]) == "--fat";
        // Keeps --dos and the folder from being read as the two commands below. The built-in paths
        // then stand, and run needs them only to tell the faulty build from the plain one.
        argc = 1;
    }
    // Made absolute while the starting directory is still the current one: each test moves to its
    // own, where a relative path would no longer lead to the command.
    vorlist_path = fs::absolute(argc > 1 ? argv[1] : VORLIST_PATH).string();
    faulty_path = fs::absolute(argc > 2 ? argv[2] : FAULTY_PATH).string();
    // The emulator and its arguments, separated by blanks.
    if (const char* runner = std::getenv("VORLIST_EMULATOR")) {
        // Words part at blanks alone, with no quoting, so a path that holds a blank would become
        // two arguments.
        std::istringstream words(runner);
        for (std::string word; words >> word;) {
            emulator.push_back(word);
        }
    }
    set_env("TZ", "UTC");
    return RUN_ALL_TESTS();
}
