// The process on POSIX systems: names are bytes, taken as they come; every signal whose
// default action ends the process runs the cleanup first, then ends it by the same signal, so
// that the shell and build tools see what happened.
#include "platform/process.hpp"

#include <csignal>
#include <ctime>

namespace {

// Every signal that ends a process by default and may be caught: the user's (Ctrl-C, Ctrl-\,
// a closed terminal), other programs' (kill, a reader gone from a pipe), the system's limits,
// timers and power, the real-time signals (below), and those that dump core, which another
// program may send as well as a fault. SIGXFSZ is not among them: it is ignored for the whole
// run (process_start).
constexpr int interrupt_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGSYS,  SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGTRAP,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
void (*cleanup_in_force)() = nullptr;
// The signals above and every real-time one, made once, as the handler is set.
sigset_t interruptions;
sigset_t held_before;

// Has the handler catch the signal, in one call; one ignored from the start (nohup, a
// background job's SIGINT) is given back its own action and stays ignored.
void catch_signal(int signal, const struct sigaction& action) {
    struct sigaction before {};
    if (sigaction(signal, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
        (void)sigaction(signal, &before, nullptr);
    }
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
    sigemptyset(&interruptions);
    for (int signal : interrupt_signals) {
        sigaddset(&interruptions, signal);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // The real-time signals' numbers are known only once the process runs.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&interruptions, signal);
    }
#endif
    struct sigaction action {};
    action.sa_handler = interrupted;
    action.sa_mask = interruptions;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    // Held while the handlers go in: a signal ignored from the start that comes meanwhile is
    // dropped once its own action is back, rather than caught.
    sigset_t before;
    (void)sigprocmask(SIG_BLOCK, &interruptions, &before);
    for (int signal : interrupt_signals) {
        catch_signal(signal, action);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catch_signal(signal, action);
    }
#endif
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

void process_hold_interrupts(bool hold) {
    if (hold) {
        (void)sigprocmask(SIG_BLOCK, &interruptions, &held_before);
    } else {
        (void)sigprocmask(SIG_SETMASK, &held_before, nullptr);
    }
}

namespace {

void posix_pause(unsigned milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    (void)nanosleep(&wait, nullptr);
}

} // namespace

void (*platform_pause)(unsigned milliseconds) = posix_pause;

// "/?" is a name here like any other.
const char* help_switch() {
    return nullptr;
}

const char* path_separators() {
    return "/";
}

// Every call that the run makes is there.
void process_on_missing_call(void (*)()) {}
