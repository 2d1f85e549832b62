// The process: its start, its arguments, and what happens when the user or the system
// interrupts it.
#pragma once

/// Prepares the process for the run and returns its arguments as UTF-8 strings: argv itself
/// where the system gives them so already, else a list that lasts as long as the process; or
/// null where this system lacks the calls that the run needs (DOS before 3.0).
char** process_start(int argc, char** argv);

/// Has refuse run, and end the process, where a call that the run needs turns out to be
/// missing from this system part-way (DOS: a kernel that reports 3.0 or later but lacks 5Bh
/// or 60h). Until one is set, such a run ends with status 1.
void process_on_missing_call(void (*refuse)());

/// Arranges for cleanup to run when the process is interrupted (POSIX: any signal that may be
/// caught and ends a process by default, except SIGXFSZ; Windows: Ctrl-C, Ctrl-Break or the
/// console closing; DOS: Ctrl-C or Ctrl-Break). The process then ends as the interruption
/// would have ended it: by the same signal, or on DOS with status 1, at the next read or write
/// of a file or hold (none is left once the listing stands). cleanup may run at any moment
/// when interruptions are not held, so it does no more than remove a file.
void process_on_interrupt(void (*cleanup)());

/// With hold true, delays interruptions; with hold false, lets them through again, and one that
/// came meanwhile takes effect then (DOS: at the next read or write of a file, or hold, so that
/// one that came during the replace no longer fails a run whose listing stands).
void process_hold_interrupts(bool hold);

/// The system's sleep of about the given number of milliseconds; the faulty builds of the
/// tests put one of their own in its place, as they do with the file handle table.
extern void (*platform_pause)(unsigned milliseconds);

/// Sleeps for about the given number of milliseconds.
inline void process_pause(unsigned milliseconds) {
    platform_pause(milliseconds);
}

/// Returns the switch by which this system's users ask a command for help, besides "--help":
/// "/?" on DOS and Windows, null elsewhere.
const char* help_switch();

/// Returns the characters that end the directory part of a file name: "/" on POSIX systems;
/// '/', '\\' and a drive's ':' on DOS and Windows.
const char* path_separators();
