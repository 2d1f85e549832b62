// The process on POSIX systems: names are bytes, taken as they come.
#include "platform/process.hpp"

#include <csignal>

char** process_start(int, char** argv) {
    // A listing past the file size limit would end the process with half of it written: the
    // write fails instead (EFBIG), and the run ends with its message like any failed write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return argv;
}

// "/?" is a name here like any other.
const char* help_switch() {
    return nullptr;
}
