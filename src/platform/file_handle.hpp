// The operating system's file calls that vorlist uses, as a table of functions that each system
// fills in. Each call does one thing and returns how it failed; what to do about a failure is
// decided by its callers (src/io/).
#pragma once

#include "platform/file_failure.hpp"

#include <cstddef>
#include <cstdint>

// A file's last change as the two packed 16-bit words of a DOS directory entry.
struct dos_stamp {
    std::uint16_t time; // hour << 11 | minute << 5 | seconds / 2
    std::uint16_t date; // (year - 1980) << 9 | month << 5 | day
};

// The result of a call that opens or makes a file: the handle, or -1 with the class of the
// failure (none where there is a handle).
struct [[nodiscard]] handle_result {
    int handle;
    file_failure failure;
};

// The result of a read or a write: the number of bytes moved, or 0 with the class of the
// failure (none where the call worked; a read that moved 0 bytes then is at the end of the
// file).
struct [[nodiscard]] io_result {
    std::size_t count;
    file_failure failure;
};

// What the new file takes over from the old file that it replaces, in the system's own terms:
// the permission bits, owner and group where the system has them (Windows: in mode, the rights
// that this user has on the old file).
struct file_facts {
    std::uint32_t mode;
    std::uint32_t owner;
    std::uint32_t group;
};

// What stands under the name that a listing is to be written to, as far as it decides how to
// write it.
struct target_facts {
    bool exists;     // something stands there, or the name cannot be looked at
    bool plain;      // a regular file with this one name: not a link, not a file with a second
                     // name, not a device, directory or pipe
    bool writable;   // a plain file that this user may open for writing
    file_facts kept; // what a plain file passes on to the new file that replaces it
    bool foreign_link = false; // a link whose owner could be read and is another user: that
                               // user may have put it there to make this one write where
                               // that user may not
};

// How a replace ended.
enum class replace_outcome {
    done,      // the new file stands under the name; the old one is gone
    untouched, // failed; both files stand under their names as before
    busy,      // as untouched, because another program holds the old file open for a moment
    displaced, // failed after the old file was moved to the backup name: the old file is
               // there, the new one under its own name, and nothing under the name
    overtaken, // as displaced, but meanwhile another file took the name (another run's
               // finished listing): the old file, under the backup name, is no longer needed
};

// The table of calls in use. Each system fills it with its own functions, member by member;
// tests swap in failing ones to reach error paths that no real file system produces on demand.
struct handle_ops {
    handle_result (*open_read)(const char* name);
    target_facts (*inspect)(const char* name);
    handle_result (*create_new)(const char* name, int attempt, bool private_file, char* new_name,
                                std::size_t size);
    file_failure (*pass_facts)(int handle, const file_facts* facts);
    handle_result (*open_in_place)(const char* name);
    replace_outcome (*replace)(const char* new_name, const char* name, char* backup_name,
                               std::size_t size);
    file_failure (*rename)(const char* from, const char* to);
    file_failure (*remove)(const char* name);
    io_result (*read)(int handle, char* buffer, std::size_t size);
    io_result (*write)(int handle, const char* bytes, std::size_t size);
    file_failure (*get_stamp)(int handle, dos_stamp* stamp);
    file_failure (*close)(int handle);
    bool (*same_file)(const char* first, const char* second);
    // Null where the system has no such call.
    void (*start_writeback)(int handle, std::uint64_t offset, std::uint64_t size);
    // Null where the system's new names are counted rather than unguessable.
    bool (*random_bytes)(unsigned char* bytes, std::size_t count);
    bool (*reserve)(int handle, std::uint64_t offset, std::uint64_t size);
    file_failure (*trim)(int handle, std::uint64_t size);
};
extern handle_ops platform_handles;

/// Opens an existing file for reading: its handle, or -1 with the failure (missing, permission,
/// or other, which a directory gives). Where the system can (POSIX), a pipe closed and opened
/// again by the same name comes back as the same opening, so that its writer never finds the
/// pipe without a reader in between.
inline handle_result handle_open_read(const char* name) {
    return platform_handles.open_read(name);
}

/// Tells what stands under name. Where the system can (POSIX), it also holds name's directory
/// open from then on: the calls below that name a file in it reach that file in that directory
/// even if the directory is moved, and a replace fails untouched once the directory no longer
/// stands under its name.
[[nodiscard]] inline target_facts handle_inspect(const char* name) {
    return platform_handles.inspect(name);
}

/// Creates a new, empty file beside name, only where no file of that name stands, and puts its
/// name into new_name (size bytes). The name begins with name's stem; where the system's names
/// are too short to be unguessable, attempt picks the attempt-th such name. A private file is
/// one that only this user may open (or, where the system can, one made with the old file's
/// access and open to no other program until it replaces the old one); any other file is made
/// as any new file is. Gives the handle, or -1 with the failure: exists where the name is
/// taken, permission, no_room, missing or other.
inline handle_result handle_create_new(const char* name, int attempt, bool private_file,
                                       char* new_name, std::size_t size) {
    return platform_handles.create_new(name, attempt, private_file, new_name, size);
}

/// Gives the new file what the old one passes on: its permission bits less the set-id and sticky
/// bits, its owner and group, and on Linux also the access list of the file last inspected (or
/// none where that file has none) and the user.* attributes that this user can read. Gives none,
/// or permission where the owner, group or access list may not be given or the file system
/// takes no access list, or no_room, or other.
[[nodiscard]] inline file_failure handle_pass_facts(int handle, const file_facts* facts) {
    return platform_handles.pass_facts(handle, facts);
}

/// Opens name for writing as it stands, emptied, or creates it: its handle, or -1 with the
/// failure.
inline handle_result handle_open_in_place(const char* name) {
    return platform_handles.open_in_place(name);
}

/// Puts the closed file new_name in the place of name, in one step where the system can. A
/// system that must first move the old file aside gives it a backup name, put into backup_name
/// (size bytes), and removes it once the new file stands.
[[nodiscard]] inline replace_outcome handle_replace(const char* new_name, const char* name,
                                                    char* backup_name, std::size_t size) {
    return platform_handles.replace(new_name, name, backup_name, size);
}

/// Renames the closed file `from` to `to`, which must not exist: none, or the failure.
[[nodiscard]] inline file_failure handle_rename(const char* from, const char* to) {
    return platform_handles.rename(from, to);
}

/// Removes the file: none, or the failure.
[[nodiscard]] inline file_failure handle_remove(const char* name) {
    return platform_handles.remove(name);
}

/// Reads up to size bytes into buffer: the number read (0 at the end of the file), or 0 with
/// the failure. A read that a signal interrupts is tried again.
inline io_result handle_read(int handle, char* buffer, std::size_t size) {
    return platform_handles.read(handle, buffer, size);
}

/// Writes up to size bytes: the number written (at least 1), or 0 with the failure. A write
/// that a signal interrupts is tried again; one that writes nothing has failed.
inline io_result handle_write(int handle, const char* bytes, std::size_t size) {
    return platform_handles.write(handle, bytes, size);
}

/// Puts the file's last change, in local time, packed, into *stamp: none, or the failure.
[[nodiscard]] inline file_failure handle_get_stamp(int handle, dos_stamp* stamp) {
    return platform_handles.get_stamp(handle, stamp);
}

/// Closes the handle: none, or the failure.
[[nodiscard]] inline file_failure handle_close(int handle) {
    return platform_handles.close(handle);
}

/// Tells whether both names lead to one existing file, through links or under a second name.
[[nodiscard]] inline bool same_file(const char* first, const char* second) {
    return platform_handles.same_file(first, second);
}

/// Asks the system to start writing bytes [offset, offset + size) of the file, written already,
/// out to the disk, and does not wait for it. This is a hint: a system without such a call
/// ignores it, and its failure changes nothing (a failed write-back shows later, as it would
/// have anyway).
inline void handle_start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    if (platform_handles.start_writeback != nullptr) {
        platform_handles.start_writeback(handle, offset, size);
    }
}

/// Fills bytes with count bytes from the system's random source, which no other user can
/// guess: true, or false where the source cannot be read. The new files' names are made from
/// them, through the table, so that a test can give names that it knows beforehand.
[[nodiscard]] inline bool handle_random_bytes(unsigned char* bytes, std::size_t count) {
    return platform_handles.random_bytes != nullptr && platform_handles.random_bytes(bytes, count);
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
