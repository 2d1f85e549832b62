// The operating system's file calls that vorlist uses, as a table of functions that each system
// fills in. Each call does one thing and returns how it failed; what to do about a failure is
// decided by its callers (src/io/).
#pragma once

#include "platform/file_failure.hpp"
#include "platform/process.hpp"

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
    bool present;         // something stands there
    bool plain;           // a regular file with this one name: not a link, not a file with a second
                          // name, not a device, directory or pipe
    bool writable;        // a plain file that this user may open for writing
    file_facts passed_on; // what a plain file passes on to the new file that replaces it
    bool foreign_link = false; // a link whose owner could be read and is another user: that
                               // user may have put it there to make this one write where
                               // that user may not
    bool planted = false;      // in a directory that others may write and that has the sticky bit:
                               // a file of neither this user nor the directory's owner, one with a
                               // second name, or a pipe, socket or device, which someone else may
                               // have put there for this run to write into or hand over
    int handle = -1;           // the plain file itself, open, where the system passes on what it
                     // reads from that opening (POSIX); -1 where none. Its caller closes it.
    bool unknown = false; // the name cannot be looked at: nothing is known of what stands there
};

// The facts of a name that cannot be looked at.
constexpr target_facts unknown_target{false, false, false, {}, false, false, -1, true};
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
    // Null where the system holds no directory (DOS): every name is reached as it stands.
    handle_result (*open_directory)(const char* name);
    handle_result (*open_read_in)(int directory, const char* name);
    target_facts (*inspect)(int directory, const char* name);
    handle_result (*create_new)(int directory, const char* name, int attempt, bool private_file,
                                std::uint32_t mode, char* new_name, std::size_t size);
    file_failure (*pass_facts)(int handle, const target_facts* target);
    handle_result (*open_in_place)(int directory, const char* name, std::uint32_t mode);
    replace_outcome (*replace)(int directory, const char* new_name, const char* name,
                               char* backup_name, std::size_t size);
    file_failure (*rename)(int directory, const char* from, const char* to);
    file_failure (*remove)(int directory, const char* name);
    io_result (*read)(int handle, char* buffer, std::size_t size);
    io_result (*write)(int handle, const char* bytes, std::size_t size);
    file_failure (*get_stamp)(int handle, dos_stamp* stamp);
    // Null where a new file takes nothing from its source (Windows, DOS).
    file_failure (*get_mode)(int handle, std::uint32_t* mode);
    file_failure (*close)(int handle);
    bool (*same_file)(int directory, const char* first, const char* second);
    // Null where the system has no locks (DOS).
    handle_result (*keep)(int handle);
    file_failure (*release)(int kept);
    // Null where the system has no such call.
    void (*start_writeback)(int handle, std::uint64_t offset, std::uint64_t size);
    // Null where the system's new names are counted rather than unguessable.
    bool (*random_bytes)(unsigned char* bytes, std::size_t count);
    bool (*reserve)(int handle, std::uint64_t offset, std::uint64_t size);
    file_failure (*trim)(int handle, std::uint64_t size);
    // Null for the process's own pause (process_pause); a test puts in one that takes no time.
    void (*pause)(unsigned milliseconds);
};
extern handle_ops platform_handles;

/// The directory handle of a name reached as it stands, where no directory is held.
constexpr int no_directory = -1;

/// Opens an existing file, by its name as it stands, for reading: its handle, or -1 with the
/// failure (missing, permission, or other, which a directory gives).
inline handle_result handle_open_read(const char* name) {
    return platform_handles.open_read(name);
}

/// Opens the directory that name's directory part names (the working directory where it has
/// none), once, for the run: the calls below that are given it reach name and its siblings in
/// that directory, whatever becomes of links and names on the way to it meanwhile. Gives the
/// handle; or no_directory, with the failure none, where the system holds no directory; or -1
/// with the failure (missing, permission, other).
inline handle_result handle_open_directory(const char* name) {
    if (platform_handles.open_directory == nullptr) {
        return handle_result{no_directory, file_failure::none};
    }
    return platform_handles.open_directory(name);
}

/// Whether the system holds directories (handle_open_directory gives one where it can): where
/// it does, the calls that take a directory also take no_directory, for names as they stand.
[[nodiscard]] inline bool handle_holds_directories() {
    return platform_handles.open_directory != nullptr;
}

/// Opens name's file in directory (the file part of name; where directory is no_directory,
/// name as it stands) for reading, as handle_open_read. A symbolic link of another user's but
/// root's is not followed (POSIX).
inline handle_result handle_open_read_in(int directory, const char* name) {
    return platform_handles.open_read_in(directory, name);
}

/// Tells what stands under name in directory. The handle in the facts, where there is one, is
/// the caller's to close.
[[nodiscard]] inline target_facts handle_inspect(int directory, const char* name) {
    return platform_handles.inspect(directory, name);
}

/// Creates a new, empty file beside name in directory, only where no file of that name stands,
/// and puts its name into new_name (size bytes). The name begins with name's stem; where the
/// system's names are too short to be unguessable, attempt picks the attempt-th such name. A
/// private file is one that only this user may open (or, where the system can, one made with
/// the old file's access and open to no other program until it replaces the old one); any
/// other file gets the permission bits of mode as any new file gets them (POSIX: under the
/// umask or the directory's default access list). Gives the handle, or -1 with the failure:
/// exists where the name is taken, permission, disk_full, missing or other.
inline handle_result handle_create_new(int directory, const char* name, int attempt,
                                       bool private_file, std::uint32_t mode, char* new_name,
                                       std::size_t size) {
    return platform_handles.create_new(directory, name, attempt, private_file, mode, new_name,
                                       size);
}

/// Gives the new file what the old one passes on: its permission bits less the set-id and sticky
/// bits, its owner and group, and on Linux also the access list of the old file as the target's
/// handle has it open (or none where that file has none) and the user.* attributes that this
/// user can read. Gives none, or permission where the owner, group or access list may not be
/// given or the file system takes no access list, or disk_full, or other.
[[nodiscard]] inline file_failure handle_pass_facts(int handle, const target_facts* target) {
    return platform_handles.pass_facts(handle, target);
}

/// Opens name in directory for writing as it stands, or creates it with the permission bits of
/// mode as handle_create_new makes a file that is not private, without waiting for a reader
/// where it is a pipe (it fails at once where there is none), takes this run's turn at it where
/// it is a regular file and the system has locks, and empties it: its handle, or -1 with the
/// failure, busy where another program has its turn at the file now.
inline handle_result handle_open_in_place(int directory, const char* name, std::uint32_t mode) {
    return platform_handles.open_in_place(directory, name, mode);
}

/// A second handle of the opening in handle (from handle_open_in_place), which keeps this run's
/// turn at the file once handle is closed, until handle_release: the handle; or -1 with the
/// failure none where the system has no locks, or with the failure where no handle can be had.
inline handle_result handle_keep(int handle) {
    if (platform_handles.keep == nullptr) {
        return handle_result{-1, file_failure::none};
    }
    return platform_handles.keep(handle);
}

/// Cuts the file that kept (from handle_keep) holds at the end of what was written through its
/// opening, and closes kept, which ends the run's turn at the file: none, or the failure.
inline file_failure handle_release(int kept) {
    return platform_handles.release(kept);
}

/// Puts the closed file new_name in the place of name, both in directory, in one step where
/// the system can. A system that must first move the old file aside gives it a backup name,
/// put into backup_name (size bytes), and removes it once the new file stands. Where the
/// directory no longer stands under its name, nothing is done (untouched).
[[nodiscard]] inline replace_outcome handle_replace(int directory, const char* new_name,
                                                    const char* name, char* backup_name,
                                                    std::size_t size) {
    return platform_handles.replace(directory, new_name, name, backup_name, size);
}

/// Renames the closed file `from` to `to` in directory, which must not exist: none, or the
/// failure.
[[nodiscard]] inline file_failure handle_rename(int directory, const char* from, const char* to) {
    return platform_handles.rename(directory, from, to);
}

/// Removes the file in directory: none, or the failure. Safe in a signal handler.
[[nodiscard]] inline file_failure handle_remove(int directory, const char* name) {
    return platform_handles.remove(directory, name);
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

/// Puts the permission bits of the open file into *mode, where the system gives a new file
/// those of its source (POSIX): none, or the failure; elsewhere 0666 (all), and none.
[[nodiscard]] inline file_failure handle_get_mode(int handle, std::uint32_t* mode) {
    if (platform_handles.get_mode == nullptr) {
        *mode = 0666;
        return file_failure::none;
    }
    return platform_handles.get_mode(handle, mode);
}

/// Waits about the given number of milliseconds before a call that another program held up
/// is made again.
inline void handle_pause(unsigned milliseconds) {
    if (platform_handles.pause == nullptr) {
        process_pause(milliseconds);
    } else {
        platform_handles.pause(milliseconds);
    }
}

/// Closes the handle: none, or the failure.
[[nodiscard]] inline file_failure handle_close(int handle) {
    return platform_handles.close(handle);
}

/// Tells whether the names' files in directory (from handle_open_directory; no_directory for
/// the names as they stand) are one existing file, through links or under a second name.
[[nodiscard]] inline bool same_file(int directory, const char* first, const char* second) {
    return platform_handles.same_file(directory, first, second);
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

/// Has the file system allocate disk space for the file's bytes [offset, offset + size), not
/// written yet, without changing the file's size, so that the writes that come find it
/// allocated: true where it did; false where it did not or the system has no such call, which
/// changes nothing but the speed.
[[nodiscard]] inline bool handle_reserve(int handle, std::uint64_t offset, std::uint64_t size) {
    return platform_handles.reserve != nullptr && platform_handles.reserve(handle, offset, size);
}

/// Frees the disk space allocated past the file's end, size bytes, which handle_reserve
/// took: a hint, whose failure leaves the space allocated and the bytes as they are.
inline void handle_trim(int handle, std::uint64_t size) {
    if (platform_handles.trim != nullptr) {
        (void)platform_handles.trim(handle, size);
    }
}
