// File handles: the few operating-system file calls that the rest of vorlist is built on. Each
// call does one thing and says how it failed; what to do about a failure is decided above them.
#pragma once

#include <cstddef>
#include <cstdint>

// A file's last change as the two packed 16-bit words of a DOS directory entry.
struct dos_stamp {
    std::uint16_t time; // hour << 11 | minute << 5 | seconds / 2
    std::uint16_t date; // (year - 1980) << 9 | month << 5 | day
};

// How a call that makes a file failed, as far as what comes next depends on it.
enum class file_failure {
    none,
    permission, // refused by permission (a closed directory, an owner that may not be given)
    no_room,    // no space, no inode, a quota, a full directory
    exists,     // a file of that name stands there already
    other,      // anything else: a name too long, a read-only file system, an I/O error
};

// What a file that is replaced passes on to the new one, in the system's own terms (permission
// bits, owner and group where it has them).
struct file_facts {
    std::uint32_t mode;
    std::uint32_t owner;
    std::uint32_t group;
};

// What stands under a name that is to be written, as far as how to write it depends on it.
struct target_facts {
    bool exists;     // something stands there, or the name cannot be looked at
    bool plain;      // a regular file known by this name alone: no link, no second name, no
                     // device, directory or pipe
    bool writable;   // a plain file that this user may write as it stands
    file_facts kept; // what a plain file passes on to a new one that replaces it
};

// How a replace ended.
enum class replace_outcome {
    done,      // the new file stands under the name; the old one is gone
    untouched, // failed; both files stand under their names as before
    busy,      // as untouched, because another program holds the old file open for a moment
    displaced, // failed after the old file was set aside: it stands under the backup name, the
               // new one under its own, and nothing under the name
};

// The calls in force. Each platform fills this table with its own functions; tests put
// failing ones in its place to reach error paths that no real file system gives on demand.
struct handle_ops {
    int (*open_read)(const char* name);
    target_facts (*inspect)(const char* name);
    int (*create_new)(const char* name, int attempt, bool private_file, char* new_name,
                      std::size_t size, file_failure* failure);
    file_failure (*pass_facts)(int handle, const file_facts* facts);
    int (*open_in_place)(const char* name);
    replace_outcome (*replace)(const char* new_name, const char* name, char* backup_name,
                               std::size_t size);
    int (*rename)(const char* from, const char* to);
    int (*remove)(const char* name);
    long (*read)(int handle, char* buffer, std::size_t size);
    long (*write)(int handle, const char* bytes, std::size_t size);
    int (*get_stamp)(int handle, dos_stamp* stamp);
    int (*close)(int handle);
    int (*same_file)(const char* first, const char* second);
    // Null where the system has no such call.
    void (*start_writeback)(int handle, std::uint64_t offset, std::uint64_t size);
    bool (*reserve)(int handle, std::uint64_t offset, std::uint64_t size);
    int (*trim)(int handle, std::uint64_t size);
};
extern handle_ops platform_handles;

/// Opens an existing file, not a directory, for reading: a handle, or -1.
[[nodiscard]] inline int handle_open_read(const char* name) {
    return platform_handles.open_read(name);
}

/// Tells what stands under name.
[[nodiscard]] inline target_facts handle_inspect(const char* name) {
    return platform_handles.inspect(name);
}

/// Creates a new, empty file beside name, under a name of its own that begins with name's stem
/// (the attempt-th such name where the system's names are too short to be unguessable), put
/// into new_name (size bytes): a private file, that only this user may read, or one made as
/// any new file is: a handle, or -1 with the failure's class in *failure.
[[nodiscard]] inline int handle_create_new(const char* name, int attempt, bool private_file,
                                           char* new_name, std::size_t size,
                                           file_failure* failure) {
    return platform_handles.create_new(name, attempt, private_file, new_name, size, failure);
}

/// Gives the new file what the old one passes on (permission bits without set-id or sticky
/// bits, owner, group): none, permission where the owner or group may not be given, or other.
[[nodiscard]] inline file_failure handle_pass_facts(int handle, const file_facts* facts) {
    return platform_handles.pass_facts(handle, facts);
}

/// Opens name for writing as it stands, emptied, or creates it: a handle, or -1.
[[nodiscard]] inline int handle_open_in_place(const char* name) {
    return platform_handles.open_in_place(name);
}

/// Puts the closed file new_name in the place of name, in one step where the system can; a
/// system that must set the old file aside first names it into backup_name (size bytes), and
/// removes it once done.
[[nodiscard]] inline replace_outcome handle_replace(const char* new_name, const char* name,
                                                    char* backup_name, std::size_t size) {
    return platform_handles.replace(new_name, name, backup_name, size);
}

/// Gives the closed file from the name to, where no file stands: 0, or nonzero on failure.
[[nodiscard]] inline int handle_rename(const char* from, const char* to) {
    return platform_handles.rename(from, to);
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

/// Starts writing the file's bytes [offset, offset + size), written already, out to the disk,
/// without waiting for it: a hint, which a system without such a call ignores, and whose
/// failure changes nothing (a failed write-back shows later, as it would have anyway).
inline void handle_start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    if (platform_handles.start_writeback != nullptr) {
        platform_handles.start_writeback(handle, offset, size);
    }
}

/// Has the file system set room aside for the file's bytes [offset, offset + size), not
/// written yet, without changing the file's size, so that the writes that come find it
/// allocated: true where it did; false where it did not or the system has no such call, which
/// changes nothing but the speed.
[[nodiscard]] inline bool handle_reserve(int handle, std::uint64_t offset, std::uint64_t size) {
    return platform_handles.reserve != nullptr && platform_handles.reserve(handle, offset, size);
}

/// Gives back the room set aside past the file's end, size bytes, which handle_reserve
/// took: a hint, whose failure leaves the room taken and the bytes as they are.
inline void handle_trim(int handle, std::uint64_t size) {
    if (platform_handles.trim != nullptr) {
        (void)platform_handles.trim(handle, size);
    }
}
