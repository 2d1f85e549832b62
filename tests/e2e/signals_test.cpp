// Runs killed part-way, interrupted between two steps, or sent a signal from outside, on POSIX:
// the old listing stays, or the new one stands whole, and no new file is left behind but one that
// says whose it is.
#include "fixture.hpp"
#include "process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

// Starts vorlist on T.SRC, a FIFO that the test holds open (close-on-exec, so that the run
// does not hold it too) so that the run waits for more, with the signal ignored from the start
// where one is given (0 for none), and waits until the run has made its new file: the run's
// process id, or -1.
pid_t start_waiting_run(int ignored) {
    std::vector<std::string> command = emulator;
    command.insert(command.end(), {vorlist_path, "T.SRC"});
    pid_t child = start_program(command, child_setup{"/dev/null", "/dev/null", -1}, ignored);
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

// Sends the signal to the waiting run, lets its source go, and checks that the signal ended it
// and that it left the old listing and no new file.
void expect_ended_by(pid_t child, int number, int writer) {
    kill(child, number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << number;
    EXPECT_EQ(names_here(), "T.SRC T.lst") << number;
    fs::remove("T.SRC");
}

// The same for real: a run waiting on a source that never ends, stopped by each signal from
// outside once its new file is there.
TEST_F(end_to_end, a_signal_from_outside_leaves_the_old_listing) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(0);
        ASSERT_GT(child, 0);
        expect_ended_by(child, number, writer);
    }
}

// A signal that the run was started to ignore (nohup's SIGHUP, a background job's SIGINT) stays
// ignored: the run goes on to its end and its new listing stands.
TEST_F(end_to_end, a_signal_ignored_from_the_start_stays_ignored) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(number);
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

// The size of the run's new file beside T.lst: 0 where there is none.
std::uintmax_t new_file_size() {
    for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename().string().rfind("T.lst.", 0) == 0) {
            std::error_code error;
            std::uintmax_t size = fs::file_size(entry.path(), error);
            return error ? 0 : size;
        }
    }
    return 0;
}

// A run whose new listing has had several buffers written out, waiting on a source that has
// not ended, is stopped by a signal from outside as early in the run: the new file goes and the
// old listing stays.
TEST_F(end_to_end, a_signal_after_several_buffers_are_written_leaves_the_old_listing) {
    const std::string source = lines_past_several_buffers().source;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
        write_file("T.lst", old_listing);
        int writer = open("T.SRC", O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run(0);
        ASSERT_GT(child, 0);
        // The pipe takes the source as fast as the run reads it.
        for (std::size_t at = 0; at < source.size();) {
            ssize_t put = write(writer, source.data() + at, source.size() - at);
            ASSERT_GT(put, 0);
            at += static_cast<std::size_t>(put);
        }
        // Two buffers of 192 KiB written out, at least.
        std::uintmax_t size = 0;
        for (int wait = 0; wait < 1000 && (size = new_file_size()) < 2 * 192 * 1024; ++wait) {
            usleep(10000);
        }
        EXPECT_GE(size, 2u * 192 * 1024) << number;
        expect_ended_by(child, number, writer);
    }
}

} // namespace
