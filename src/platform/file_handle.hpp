// File handles: the few operating-system file calls that the rest of vorlist is built on.
#pragma once

#include <cstddef>
#include <cstdint>

// A file's last change as the two packed 16-bit words of a DOS directory entry.
struct dos_stamp {
    std::uint16_t time; // hour << 11 | minute << 5 | seconds / 2
    std::uint16_t date; // (year - 1980) << 9 | month << 5 | day
};

// The calls in force. Each platform fills this table with its own functions; tests put
// failing ones in its place to reach error paths that no real file system gives on demand.
struct handle_ops {
    int (*open_read)(const char* name);
    int (*create)(const char* name, char* temp_name, std::size_t size);
    int (*replace)(const char* temp_name, const char* name);
    int (*remove)(const char* name);
    long (*read)(int handle, char* buffer, std::size_t size);
    long (*write)(int handle, const char* bytes, std::size_t size);
    int (*get_stamp)(int handle, dos_stamp* stamp);
    int (*close)(int handle);
    int (*same_file)(const char* first, const char* second);
};
extern handle_ops platform_handles;

/// Opens an existing file, not a directory, for reading: a handle, or -1.
[[nodiscard]] inline int handle_open_read(const char* name) {
    return platform_handles.open_read(name);
}

/// Opens a file to write name's new contents into: a handle, or -1 when name cannot be written
/// (an old file that may not be written, a directory, no such directory). Where name can be
/// replaced whole, the handle is a new file beside it, with the old file's permissions, whose
/// name goes into temp_name (size bytes); elsewhere (a link, a device, a directory that takes
/// no new file) it is name itself, emptied, and temp_name is "".
[[nodiscard]] inline int handle_create(const char* name, char* temp_name, std::size_t size) {
    return platform_handles.create(name, temp_name, size);
}

/// Puts the closed file temp_name in the place of name, in one step where the system can:
/// 0, or nonzero on failure, when name is as it was.
[[nodiscard]] inline int handle_replace(const char* temp_name, const char* name) {
    return platform_handles.replace(temp_name, name);
}

/// Removes the file: 0, or nonzero on failure.
[[nodiscard]] inline int handle_remove(const char* name) {
    return platform_handles.remove(name);
}

/// Reads up to size bytes: the number read, 0 at the end of the file, or -1.
[[nodiscard]] inline long handle_read(int handle, char* buffer, std::size_t size) {
    return platform_handles.read(handle, buffer, size);
}

/// Writes up to size bytes: the number written (at least 1), or -1.
[[nodiscard]] inline long handle_write(int handle, const char* bytes, std::size_t size) {
    return platform_handles.write(handle, bytes, size);
}

/// Gets the file's last change in local time, packed: 0, or nonzero when it cannot be read.
[[nodiscard]] inline int handle_get_stamp(int handle, dos_stamp* stamp) {
    return platform_handles.get_stamp(handle, stamp);
}

/// Closes the handle: 0, or nonzero on failure.
[[nodiscard]] inline int handle_close(int handle) {
    return platform_handles.close(handle);
}

/// Tells whether both names lead to one existing file (links included): 1 if so, else 0.
[[nodiscard]] inline int same_file(const char* first, const char* second) {
    return platform_handles.same_file(first, second);
}
