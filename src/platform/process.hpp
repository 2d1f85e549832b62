// The process: made ready for the run, its own arguments as the system gives them, and what
// becomes of it when the user or the system interrupts it.
#pragma once

/// Makes the process ready for the run and gives the argument list as UTF-8 texts, argv itself
/// where the system gives them so already. The list lives as long as the process.
char** process_start(int argc, char** argv);

/// Has cleanup run when the run is interrupted (POSIX: every signal that ends a process by
/// default and may be caught, SIGXFSZ aside; Windows: Ctrl-C, Ctrl-Break, the console closing;
/// DOS: Ctrl-C, Ctrl-Break), after which the process ends as the interruption ends it (the same
/// signal; on DOS, status 1). cleanup removes a file at most, and may run at any moment that
/// interruptions are not held.
void process_on_interrupt(void (*cleanup)());

/// Holds interruptions back (true) until they are let through again (false), when one that
/// came meanwhile takes effect.
void process_hold_interrupts(bool hold);

/// Waits for about the given time.
void process_pause(unsigned milliseconds);

/// The argument by which this system's users ask a command for its help besides "--help" ("/?"
/// on DOS and Windows), or null where there is none.
const char* help_switch();

/// The characters that end a directory part of a file name: "/" on POSIX systems; '/', '\\'
/// and a drive's ':' on DOS and Windows.
const char* path_separators();
