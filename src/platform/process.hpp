// The process: made ready for the run, and its own arguments, as the system gives them.
#pragma once

/// Makes the process ready for the run and gives the argument list as UTF-8 texts, argv itself
/// where the system gives them so already. The list lives as long as the process.
char** process_start(int argc, char** argv);

/// The argument by which this system's users ask a command for its help besides "--help" ("/?"
/// on DOS and Windows), or null where there is none.
const char* help_switch();
