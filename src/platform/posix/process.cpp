// The process on POSIX systems: names are bytes, taken as they come; every signal whose
// default action ends the process runs the cleanup first, then ends it by the same signal, so
// that the shell and build tools see what happened.
#include "platform/process.hpp"

#include <csignal>
#include <ctime>

namespace {

// Every signal that ends a process by default and may be caught: the user's (Ctrl-C, Ctrl-\,
// a closed terminal), other programs' (kill, a reader gone from a pipe) and the system's limits
// and timers. SIGXFSZ is not among them: it is ignored for the whole run (process_start).
constexpr int interrupt_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
};
void (*cleanup_in_force)() = nullptr;
sigset_t held_before;

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interrupt_signals) {
        sigaddset(&set, signal);
    }
    return set;
}

extern "C" void interrupted(int signal) {
    if (cleanup_in_force != nullptr) {
        cleanup_in_force();
    }
    // The handler was reset to the default on entry, and the signal is blocked until the
    // handler returns: raised again, it then ends the process.
    (void)raise(signal);
}

} // namespace

char** process_start(int, char** argv) {
    // A listing past the file size limit would end the process with half of it written: the
    // write fails instead (EFBIG), and the run ends with its message like any failed write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return argv;
}

void process_on_interrupt(void (*cleanup)()) {
    cleanup_in_force = cleanup;
    struct sigaction action {};
    action.sa_handler = interrupted;
    action.sa_mask = interruptions();
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int signal : interrupt_signals) {
        // A signal ignored from the start (nohup, a background job's SIGINT) stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            (void)sigaction(signal, &action, nullptr);
        }
    }
}

void process_hold_interrupts(bool hold) {
    if (hold) {
        sigset_t set = interruptions();
        (void)sigprocmask(SIG_BLOCK, &set, &held_before);
    } else {
        (void)sigprocmask(SIG_SETMASK, &held_before, nullptr);
    }
}

void process_pause(unsigned milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    (void)nanosleep(&wait, nullptr);
}

// "/?" is a name here like any other.
const char* help_switch() {
    return nullptr;
}

const char* path_separators() {
    return "/";
}

// Every call that the run makes is there.
void process_on_missing_call(void (*)()) {}
