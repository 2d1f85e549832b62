// The console through the C library's standard streams, on the systems that have one: its text
// mode gives each system its own line ends (CR LF on Windows, LF elsewhere).
#include "platform/console.hpp"

#include <cstdio>

namespace {

std::FILE* file_of(console_stream stream) {
    return stream == console_stream::output ? stdout : stderr;
}

} // namespace

void console_write(console_stream stream, const char* text) {
    // A failure stays in the stream's error indicator, which console_finish reads.
    (void)std::fputs(text, file_of(stream));
}

file_failure console_finish(console_stream stream) {
    std::FILE* file = file_of(stream);
    return std::fflush(file) != 0 || std::ferror(file) != 0 ? file_failure::other
                                                            : file_failure::none;
}
