// The process's own arguments on POSIX systems: names are bytes, taken as they come.
#include "platform/process.hpp"

char** process_arguments(int, char** argv) {
    return argv;
}
