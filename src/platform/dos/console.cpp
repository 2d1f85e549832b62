// The console on DOS: handles 1 and 2, every LF written as CR LF, nothing kept back.
#include "platform/console.hpp"

#include "platform/dos/int21.hpp"

#include <cstring>

namespace {

bool failed[2] = {false, false};

// Writes the bytes to the handle (40h): false where fewer went out, as on a full disk.
bool write_all(std::uint16_t handle, const char* bytes, std::size_t size) {
    auto asked = static_cast<std::uint16_t>(size);
    dos_registers registers{0x4000, handle, asked, dos_offset(bytes), 0, 0};
    return size == 0 || (!dos_call(&registers) && registers.ax == asked);
}

} // namespace

void console_write(console_stream stream, const char* text) {
    int index = stream == console_stream::output ? 0 : 1;
    auto handle = static_cast<std::uint16_t>(index + 1);
    while (!failed[index] && *text != '\0') {
        std::size_t span = std::strcspn(text, "\n");
        failed[index] = !write_all(handle, text, span);
        text += span;
        if (*text == '\n' && !failed[index]) {
            failed[index] = !write_all(handle, "\r\n", 2);
            ++text;
        }
    }
}

file_failure console_finish(console_stream stream) {
    return failed[stream == console_stream::output ? 0 : 1] ? file_failure::other
                                                            : file_failure::none;
}
