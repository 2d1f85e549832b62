// The process on DOS: the start-up code has split the command tail into argv already.
#include "platform/process.hpp"

char** process_start(int, char** argv) {
    return argv;
}

// "?" stands in no DOS file name, so "/?" can only be a question.
const char* help_switch() {
    return "/?";
}
