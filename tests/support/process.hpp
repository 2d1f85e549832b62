// Starting a program from its argument list, with no shell between, and waiting for its end.
#pragma once

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

/// Where a started program's standard output and error go, each a file made or emptied ("" for
/// the test's own; the same name for both puts them in one file), and the largest file it may
/// write, in bytes (-1 for no limit; POSIX only).
struct child_setup {
    std::string out;
    std::string err;
    long long file_size_limit = -1;
};

/// Runs argv[0], looked up on the PATH where it holds no directory, with the arguments after it,
/// and waits for it: its exit status, 128 and the signal's number where a signal ended it (as a
/// shell reports it), 127 where the child could not start it (POSIX), or -1 where no child could
/// be started.
int run_program(const std::vector<std::string>& argv, const child_setup& setup);

#if !defined(_WIN32)
/// Starts argv as run_program does, the signal given ignored in the child from the start (0 for
/// none), and does not wait: the child's process id, or -1.
pid_t start_program(const std::vector<std::string>& argv, const child_setup& setup,
                    int ignored_signal);
#endif
