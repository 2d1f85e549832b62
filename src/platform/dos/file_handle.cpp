// File handles on DOS: the system's own handles, through interrupt 21h. The stamp is the
// directory entry's own packed date and time, as they stand.
#include "platform/file_handle.hpp"

#include "platform/dos/int21.hpp"

#include <cstring>

namespace {

constexpr std::uint16_t file_not_found = 2;
// A read or a write of DOS moves at most 64 KB less one; the streams never ask for more than
// this, but a caller might.
constexpr std::size_t io_most = 0x8000;

// The call on a name, with the name's address in dx: true where DOS reports a failure.
bool call_on_name(std::uint16_t ax, std::uint16_t cx, const char* name, dos_registers* out) {
    *out = dos_registers{ax, 0, cx, dos_offset(name), 0, 0};
    return dos_call(out);
}

int handle_or_failure(bool failed, const dos_registers& registers) {
    return failed ? -1 : registers.ax;
}

int dos_open_read(const char* name) {
    dos_registers registers{};
    // 3Dh, access 0: read only. A directory fails to open, as it should.
    return handle_or_failure(call_on_name(0x3D00, 0, name, &registers), registers);
}

// 3Ch: creates the file, or empties it where it exists.
int create_or_empty(const char* name) {
    dos_registers registers{};
    return handle_or_failure(call_on_name(0x3C00, 0, name, &registers), registers);
}

bool is_device(int handle) {
    // 4400h: the handle's device information, bit 7 set for a device (CON, PRN, NUL, ...).
    dos_registers registers{0x4400, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    return !dos_call(&registers) && (registers.dx & 0x80) != 0;
}

int close_handle(int handle) {
    dos_registers registers{0x3E00, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    return dos_call(&registers) ? 1 : 0;
}

// A new file beside name, named for it: the name with its extension made "$$0" to "$$9",
// created only where no file of that name is there (5Bh). A handle, or -1.
int create_beside(const char* name, char* temp_name, std::size_t size) {
    std::size_t length = std::strlen(name);
    std::size_t stem = length;
    while (stem > 0 && std::strchr(".\\/:", name[stem - 1]) == nullptr) {
        --stem;
    }
    stem = stem > 0 && name[stem - 1] == '.' ? stem - 1 : length;
    if (stem + 5 > size) {
        temp_name[0] = '\0';
        return -1;
    }
    std::memcpy(temp_name, name, stem);
    std::memcpy(temp_name + stem, ".$$0", 5);
    for (char digit = '0'; digit <= '9'; ++digit) {
        temp_name[stem + 3] = digit;
        dos_registers registers{};
        if (!call_on_name(0x5B00, 0, temp_name, &registers)) {
            return registers.ax;
        }
    }
    temp_name[0] = '\0';
    return -1;
}

int dos_create(const char* name, char* temp_name, std::size_t size) {
    temp_name[0] = '\0';
    // 3Dh, access 1: write only, which an old listing must allow; a read-only one (or a
    // directory) stays as it is.
    dos_registers registers{};
    if (!call_on_name(0x3D01, 0, name, &registers)) {
        int probe = registers.ax;
        // A device is written as it is.
        if (is_device(probe)) {
            return probe;
        }
        (void)close_handle(probe);
    } else if (registers.ax != file_not_found) {
        return -1;
    }
    int handle = create_beside(name, temp_name, size);
    return handle >= 0 ? handle : create_or_empty(name);
}

// DOS has no rename over a file: the old one goes first (41h), then the new one takes its name
// (56h). Between the two calls no file stands under the name.
int dos_replace(const char* temp_name, const char* name) {
    dos_registers registers{};
    if (call_on_name(0x4100, 0, name, &registers) && registers.ax != file_not_found) {
        return 1;
    }
    registers = dos_registers{0x5600, 0, 0, dos_offset(temp_name), 0, dos_offset(name)};
    return dos_call(&registers) ? 1 : 0;
}

int dos_remove(const char* name) {
    dos_registers registers{};
    return call_on_name(0x4100, 0, name, &registers) ? 1 : 0;
}

long dos_read(int handle, char* buffer, std::size_t size) {
    dos_registers registers{0x3F00,
                            static_cast<std::uint16_t>(handle),
                            static_cast<std::uint16_t>(size < io_most ? size : io_most),
                            dos_offset(buffer),
                            0,
                            0};
    return dos_call(&registers) ? -1 : static_cast<long>(registers.ax);
}

// A full disk sets no failure: DOS writes fewer bytes than asked, or none. That is the failure,
// and nothing written after it can be trusted.
long dos_write(int handle, const char* bytes, std::size_t size) {
    auto asked = static_cast<std::uint16_t>(size < io_most ? size : io_most);
    dos_registers registers{0x4000, static_cast<std::uint16_t>(handle), asked, dos_offset(bytes), 0,
                            0};
    if (dos_call(&registers) || registers.ax != asked) {
        return -1;
    }
    return static_cast<long>(asked);
}

int dos_get_stamp(int handle, dos_stamp* stamp) {
    dos_registers registers{0x5700, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    if (dos_call(&registers)) {
        return 1;
    }
    stamp->time = registers.cx;
    stamp->date = registers.dx;
    return 0;
}

// 60h: the name as DOS resolves it, whole and in one case, whether the file exists or not.
bool true_name(const char* name, char* canonical) {
    dos_registers registers{0x6000, 0, 0, 0, dos_offset(name), dos_offset(canonical)};
    return !dos_call(&registers);
}

int dos_same_file(const char* first, const char* second) {
    char first_name[128];
    char second_name[128];
    if (!true_name(first, first_name) || !true_name(second, second_name)) {
        return 0;
    }
    return std::strcmp(first_name, second_name) == 0 ? 1 : 0;
}

} // namespace

handle_ops platform_handles = {dos_open_read, dos_create,    dos_replace,  dos_remove,   dos_read,
                               dos_write,     dos_get_stamp, close_handle, dos_same_file};
