// The process on DOS: the start-up code has split the command tail into argv already.
#include "platform/process.hpp"

char** process_start(int, char** argv) {
    return argv;
}
