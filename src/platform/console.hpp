// The console: writing to standard output and standard error, with the system's line ends.
#pragma once

#include "platform/file_failure.hpp"

enum class console_stream { output, error };

/// Writes the NUL-ended text to the stream, each LF as the system's line end. Standard error is
/// written at once; standard output may be held back until console_finish, which also reports
/// a failed write.
void console_write(console_stream stream, const char* text);

/// Writes out what is kept back for the stream: none, or other where a write to it has failed
/// (this one or any before it).
[[nodiscard]] file_failure console_finish(console_stream stream);
