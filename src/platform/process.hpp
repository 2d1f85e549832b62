// The process: made ready for the run, and its own arguments, as the system gives them.
#pragma once

/// Makes the process ready for the run and gives the argument list as UTF-8 texts, argv itself
/// where the system gives them so already. The list lives as long as the process.
char** process_start(int argc, char** argv);
