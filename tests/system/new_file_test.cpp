// The file that a listing is first written into, beside its final name, on POSIX systems: it
// is made only under a name that no file holds. Another user who put a file or a link under the
// name that a run is about to try must not have the run write through it. The faulty build
// makes that name known beforehand: with the fault random:1 the first name tried is
// T.lst.AAAAAA.tmp, and the next ones are drawn as usual.
#include "test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status; // the exit status, or 128 and the signal's number for a process a signal ended
    std::string out;
    std::string err;
};

// Runs the faulty build on the one argument, started from an argument list (through the
// emulator that VORLIST_EMULATOR names, in a cross build), with the extra environment entries.
run_result run_faulty(const std::string& argument, const std::vector<std::string>& extra) {
    std::vector<std::string> words;
    std::istringstream emulator(
        std::getenv("VORLIST_EMULATOR") != nullptr ? std::getenv("VORLIST_EMULATOR") : "");
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(FAULTY_PATH);
    words.push_back(argument);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> entries(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Beside the test's directory, so that the directory holds only what vorlist made.
    std::string out_file = fs::current_path().string() + ".out";
    std::string err_file = fs::current_path().string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = -1;
    int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "cannot run " << argv[0];
        return run_result{-1, "", ""};
    }
    status = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
    run_result result{status, read_file(out_file), read_file(err_file)};
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

// The names in the working directory, sorted, with a blank between them.
std::string names_here() {
    return names_in(".");
}

constexpr std::time_t march_14_1990 = 637406700; // 1990-03-14 09:25:00 UTC
const std::string x_listing = "\r\n"
                              "**************************************************\r\n"
                              "FILE:  T.SRC          14-MAR-1990   9:25  \r\n"
                              "**************************************************\r\n"
                              "   1  x\r\n"
                              "\r\n\x1a";
const std::string planted_name = "T.lst.AAAAAA.tmp";
const std::string planted_bytes = "put here by another user\n";

struct planted_case {
    const char* name;
    bool old_listing;  // an old listing stands under T.lst, to be replaced
    bool through_link; // the name holds a link to VICTIM rather than a file
    const char* names; // what the directory holds afterwards
};

void PrintTo(const planted_case& row, std::ostream* out) {
    *out << row.name;
}

class new_file_test : public temp_dir_test, public ::testing::WithParamInterface<planted_case> {};

TEST_P(new_file_test, is_never_made_through_what_stands_under_its_name) {
    const planted_case& row = GetParam();
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    if (row.old_listing) {
        write_file("T.lst", "the last good listing\r\n\x1a");
    }
    if (row.through_link) {
        write_file("VICTIM", planted_bytes);
        fs::create_symlink("VICTIM", planted_name);
    } else {
        write_file(planted_name, planted_bytes);
    }
    run_result result = run_faulty("T.SRC", {"VORLIST_FAULT=random:1", "TZ=UTC"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1 lines read from T.SRC\noutput written to file T.lst\n");
    EXPECT_TRUE(same_bytes(x_listing, read_file("T.lst")));
    EXPECT_EQ(fs::is_symlink(planted_name), row.through_link);
    EXPECT_TRUE(same_bytes(planted_bytes, read_file(row.through_link ? "VICTIM" : planted_name)));
    EXPECT_EQ(names_here(), row.names);
}

INSTANTIATE_TEST_SUITE_P(cases, new_file_test,
                         ::testing::Values(planted_case{"a_file_where_no_listing_stands", false,
                                                        false, "T.SRC T.lst T.lst.AAAAAA.tmp"},
                                           planted_case{"a_file_beside_an_old_listing", true, false,
                                                        "T.SRC T.lst T.lst.AAAAAA.tmp"},
                                           planted_case{"a_link_to_another_file", true, true,
                                                        "T.SRC T.lst T.lst.AAAAAA.tmp VICTIM"}),
                         [](const ::testing::TestParamInfo<planted_case>& each) {
                             return std::string(each.param.name);
                         });

} // namespace
