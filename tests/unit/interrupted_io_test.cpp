// Reads and writes on POSIX systems that a signal interrupts while they wait: a handler that
// returns, set without SA_RESTART, makes the system call give up with EINTR, and the file
// handle's read and write must then try again rather than report a failure.
#if !defined(_WIN32)

#include "platform/file_handle.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t alarms = 0;

extern "C" void count_alarm(int) {
    alarms = alarms + 1;
}

// How long the other end of the pipe keeps the call waiting, and how often the timer
// interrupts it meanwhile.
constexpr useconds_t wait_before_other_end = 300000;
constexpr suseconds_t alarm_every = 10000;

// Sets SIGALRM to count_alarm, without SA_RESTART, and starts the timer; or, with on false,
// stops it and puts the handler that was there back.
void interrupt_often(bool on) {
    static struct sigaction before {};
    itimerval timer{};
    if (on) {
        alarms = 0;
        struct sigaction action {};
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
        timer.it_interval.tv_usec = alarm_every;
        timer.it_value.tv_usec = alarm_every;
    }
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    if (!on) {
        ASSERT_EQ(sigaction(SIGALRM, &before, nullptr), 0);
    }
}

TEST(interrupted_io, a_read_that_waits_for_a_writer_is_tried_again) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ends[0]);
        usleep(wait_before_other_end);
        _exit(write(ends[1], "late", 4) == 4 ? 0 : 1);
    }
    close(ends[1]);
    interrupt_often(true);
    char buffer[16] = {};
    io_result got = handle_read(ends[0], buffer, sizeof buffer);
    interrupt_often(false);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    close(ends[0]);
    EXPECT_GT(alarms, 0) << "no signal came while the read waited";
    EXPECT_EQ(got.failure, file_failure::none);
    EXPECT_EQ(std::string(buffer, got.count), "late");
}

TEST(interrupted_io, a_write_that_waits_for_space_in_a_full_pipe_is_tried_again) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Filled up to the last byte, the pipe makes the next write wait.
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    char fill[4096] = {};
    while (write(ends[1], fill, sizeof fill) > 0 || write(ends[1], fill, 1) > 0) {
    }
    ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(ends[1]);
        usleep(wait_before_other_end);
        while (read(ends[0], fill, sizeof fill) > 0) {
        }
        _exit(0);
    }
    close(ends[0]);
    interrupt_often(true);
    io_result put = handle_write(ends[1], "late", 4);
    interrupt_often(false);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_GT(alarms, 0) << "no signal came while the write waited";
    EXPECT_EQ(put.failure, file_failure::none);
    EXPECT_EQ(put.count, 4u);
}

} // namespace

#endif
