// The process's own arguments, as the system gives them.
#pragma once

/// The argument list as UTF-8 texts, argv itself where the system gives them so already. The
/// list lives as long as the process.
char** process_arguments(int argc, char** argv);
