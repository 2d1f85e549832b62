// The console: standard output and standard error, each with the system's line ends.
#pragma once

#include "platform/file_failure.hpp"

enum class console_stream { output, error };

/// Writes the text to the stream, each LF as the system's line end; standard error goes out at
/// once, standard output perhaps only in console_finish. A failure shows in console_finish.
void console_write(console_stream stream, const char* text);

/// Writes out what is kept back for the stream: none, or other where a write to it has failed
/// (this one or any before it).
[[nodiscard]] file_failure console_finish(console_stream stream);
