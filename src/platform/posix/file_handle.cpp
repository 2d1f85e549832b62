// File handles on POSIX systems: plain file descriptors.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(VORLIST_HAVE_XATTR)
#include <sys/xattr.h>
#endif

namespace {

// The directory of the file to be replaced, held open so that the files of the run are made,
// renamed and removed in it wherever it goes (-1 where none is held), and its name as given, up
// to its last '/' and with it ("" for the working directory).
int held_directory = -1;
char held_name[256];

// A directory opened to work in, not to read: Linux opens one so even where it may not be read.
#if defined(O_PATH)
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The directory and the name in it by which a call reaches name: the held directory where
// name is one of its files, else name as it stands. Safe in a signal handler.
int directory_of(const char* name, const char** base) {
    std::size_t length = std::strlen(held_name);
    if (held_directory >= 0 && std::strncmp(name, held_name, length) == 0 &&
        std::strchr(name + length, '/') == nullptr) {
        *base = name + length;
        return held_directory;
    }
    *base = name;
    return AT_FDCWD;
}

// Holds name's directory, or none where it cannot be opened: its files are then reached by
// their names, and one that cannot be reached fails there.
void hold_directory(const char* name) {
    if (held_directory >= 0) {
        (void)close(held_directory);
        held_directory = -1;
    }
    held_name[0] = '\0';
    const char* slash = std::strrchr(name, '/');
    std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
    if (length >= sizeof held_name) {
        return;
    }
    std::memcpy(held_name, name, length);
    held_name[length] = '\0';
    held_directory = open(length == 0 ? "." : held_name, directory_flags);
}

// Whether the held directory still stands under its name. One moved away or put aside since
// takes no listing: the listing goes neither into it, under a name that is no longer asked
// for, nor into what stands under the name now.
bool held_directory_in_place() {
    if (held_directory < 0) {
        return true;
    }
    struct stat held {};
    struct stat named {};
    return fstat(held_directory, &held) == 0 &&
           stat(held_name[0] != '\0' ? held_name : ".", &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Whether base in directory is a symbolic link of another user's. Such a link may point at any
// file, which this user's rights (root's above all) would then write.
bool others_link_at(int directory, const char* base) {
    struct stat info {};
    return fstatat(directory, base, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) &&
           info.st_uid != geteuid();
}

// Whether base in directory is, as it stands now, a symbolic link that belongs to this user or
// to one of the owners given as trusted besides (-1 for none). Only such a link is followed:
// nothing that is not seen to be one is taken for it.
bool trusted_link_at(int directory, const char* base, uid_t also_trusted) {
    struct stat info {};
    return fstatat(directory, base, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) &&
           (info.st_uid == geteuid() || info.st_uid == also_trusted);
}

// Opens name, relative to directory, following the links that its last part leads through
// only where each of them, at most eight, belongs to this user or to also_trusted (-1 for
// none): a descriptor, or -1 with errno (ELOOP where a link is not trusted). One link of
// another user's anywhere in a chain may lead to any file.
int open_through_trusted_links(int directory, const char* name, int flags, uid_t also_trusted) {
    char path[512];
    std::size_t name_length = std::strlen(name);
    if (name_length >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(path, name, name_length + 1);
    for (int hop = 0; hop < 8; ++hop) {
        int fd = openat(directory, path, flags | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != ELOOP || !trusted_link_at(directory, path, also_trusted)) {
            return fd;
        }
        char target[512];
        ssize_t length = readlinkat(directory, path, target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            errno = ELOOP;
            return -1;
        }
        target[length] = '\0';
        // A relative target is taken from the link's own folder.
        const char* slash = std::strrchr(path, '/');
        std::size_t folder =
            target[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
        if (folder + static_cast<std::size_t>(length) >= sizeof path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(path + folder, target, static_cast<std::size_t>(length) + 1);
    }
    errno = ELOOP;
    return -1;
}

// Opens name for reading through links of this user's or root's only: a link of another
// user's may lead to a file that this user may read and they may not, whose listing would then
// be theirs to read (the old listing's owner is kept).
int open_source(const char* name) {
    return open_through_trusted_links(AT_FDCWD, name, O_RDONLY | O_CLOEXEC, 0);
}

// The class of the failure that errno tells.
file_failure failure_of(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return file_failure::permission;
    case ENOSPC:
    case EDQUOT:
        return file_failure::no_room;
    case EEXIST:
        return file_failure::exists;
    case ENOENT:
    case ENOTDIR:
        return file_failure::missing;
    default:
        return file_failure::other;
    }
}

// The result of a call that gives a file descriptor, or -1 and errno.
handle_result handle_or_failure(int fd) {
    return fd >= 0 ? handle_result{fd, file_failure::none} : handle_result{-1, failure_of(errno)};
}

// The pipe last opened for reading by name, and whether its handle has been closed since:
// closed, it is kept open still, and opened again by that name it is taken up again rather
// than opened anew. Opened anew, it would wait for a writer that may have finished already,
// and a writer that finds no reader at all for a moment is ended, its text cut short: so the
// source's stamp and its text come from one opening.
struct pipe_opening {
    int handle; // -1 where there is none
    bool closed;
    char name[256];
};
pipe_opening last_pipe{-1, false, ""};

handle_result posix_open_read(const char* name) {
    if (last_pipe.handle >= 0 && last_pipe.closed && std::strcmp(name, last_pipe.name) == 0) {
        int again = last_pipe.handle;
        last_pipe.handle = -1;
        return handle_result{again, file_failure::none};
    }
    int fd = open_source(name);
    if (fd < 0) {
        return handle_or_failure(fd);
    }
    // A directory opens for reading here, but it is no file to list.
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return handle_result{-1, file_failure::other};
    }
    if (S_ISFIFO(info.st_mode) && std::strlen(name) < sizeof last_pipe.name) {
        if (last_pipe.handle >= 0 && last_pipe.closed) {
            (void)close(last_pipe.handle);
        }
        std::memcpy(last_pipe.name, name, std::strlen(name) + 1);
        last_pipe.handle = fd;
        last_pipe.closed = false;
    }
#if defined(VORLIST_HAVE_POSIX_FADVISE)
    // The source is read once from start to end.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return handle_result{fd, file_failure::none};
}

// The name last inspected, whose access list and attributes pass_facts passes on.
char inspected[256];

// What stands under the name, looked at itself so that a link is seen as a link, and for a
// plain file a probe of whether it may be written. The name's directory is held from here on.
target_facts posix_inspect(const char* name) {
    hold_directory(name);
    std::size_t length = std::strlen(name);
    length = length < sizeof inspected ? length : sizeof inspected - 1;
    std::memcpy(inspected, name, length);
    inspected[length] = '\0';
    const char* base = nullptr;
    int directory = directory_of(name, &base);
    struct stat info {};
    if (fstatat(directory, base, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return target_facts{errno != ENOENT, true, false, {}};
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        target_facts facts{true, false, true, {}};
        facts.foreign_link = others_link_at(directory, base);
        return facts;
    }
    int probe = openat(directory, base, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
    }
    return target_facts{true, true, probe >= 0,
                        file_facts{static_cast<std::uint32_t>(info.st_mode),
                                   static_cast<std::uint32_t>(info.st_uid),
                                   static_cast<std::uint32_t>(info.st_gid)}};
}

bool posix_random_bytes(unsigned char* bytes, std::size_t count) {
    int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    ssize_t got = read(source, bytes, count);
    close(source);
    return got == static_cast<ssize_t>(count);
}

// Letters that no other user can guess, from the random bytes of the table (the system's
// random source): false where there are none.
bool random_letters(char* letters, std::size_t count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (count > sizeof bytes || !handle_random_bytes(bytes, count)) {
        return false;
    }
    for (std::size_t n = 0; n < count; ++n) {
        letters[n] = alphabet[bytes[n] % (sizeof alphabet - 1)];
    }
    return true;
}

// The new file is named for the old one, so that whoever finds one left by a killed run knows
// where it came from, with six letters that no other user can guess, and made only where no
// file of that name stands (O_EXCL). A private one has mode 0600; any other the mode that a
// new file gets, under the umask or the directory's default access list.
handle_result posix_create_new(const char* name, int, bool private_file, char* new_name,
                               std::size_t size) {
    constexpr std::size_t letters = 6;
    int length = std::snprintf(new_name, size, "%s.XXXXXX.tmp", name);
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        !random_letters(new_name + length - 4 - letters, letters)) {
        new_name[0] = '\0';
        return handle_result{-1, file_failure::other};
    }
    const char* base = nullptr;
    int directory = directory_of(new_name, &base);
    handle_result made = handle_or_failure(openat(
        directory, base, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666));
    if (made.handle < 0) {
        new_name[0] = '\0';
    }
    return made;
}

#if defined(VORLIST_HAVE_XATTR)
// Room for the names of all of a file's extended attributes, and for the value of any one, as
// large as Linux lets them be.
constexpr std::size_t attribute_room = 65536;
char attribute_names[attribute_room];
char attribute_value[attribute_room];
constexpr const char access_list[] = "system.posix_acl_access";
constexpr const char users_own[] = "user.";

file_failure attribute_failure(int error) {
    switch (error) {
    case EPERM:
    case EACCES:
    case ENOTSUP:
        return file_failure::permission;
    case ENOSPC:
    case EDQUOT:
        return file_failure::no_room;
    default:
        return file_failure::other;
    }
}

// The access list is copied as the attribute that holds it, so that no library is needed for
// it. A file system without access lists has none to give or to take off.
file_failure pass_access_list(const char* name, int handle) {
    ssize_t size = lgetxattr(name, access_list, attribute_value, sizeof attribute_value);
    if (size >= 0) {
        return fsetxattr(handle, access_list, attribute_value, static_cast<std::size_t>(size), 0) ==
                       0
                   ? file_failure::none
                   : attribute_failure(errno);
    }
    if (errno != ENODATA && errno != ENOTSUP) {
        return file_failure::other;
    }
    // The old file has none: one that the new file took from the directory's default goes.
    if (fremovexattr(handle, access_list) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return attribute_failure(errno);
    }
    return file_failure::none;
}

// The user's own attributes (user.*) that this user may read and set go over; the system's
// and the administrator's (security.*, trusted.*) are the system's to give.
file_failure pass_users_attributes(const char* name, int handle) {
    ssize_t listed = llistxattr(name, attribute_names, sizeof attribute_names);
    if (listed < 0) {
        return errno == ENOTSUP ? file_failure::none : file_failure::other;
    }
    auto end = static_cast<std::size_t>(listed);
    for (std::size_t at = 0; at < end; at += std::strlen(attribute_names + at) + 1) {
        const char* attribute = attribute_names + at;
        if (std::strncmp(attribute, users_own, sizeof users_own - 1) != 0) {
            continue;
        }
        ssize_t size = lgetxattr(name, attribute, attribute_value, sizeof attribute_value);
        if (size < 0) {
            continue; // one that this user may not read stays behind
        }
        if (fsetxattr(handle, attribute, attribute_value, static_cast<std::size_t>(size), 0) != 0) {
            file_failure failure = attribute_failure(errno);
            if (failure != file_failure::permission) {
                return failure;
            }
        }
    }
    return file_failure::none;
}

// The user's attributes, then the access list, before the permission bits: widened first,
// the bits would let in, for a moment, those whom the list shuts out.
file_failure pass_attributes(const char* name, int handle) {
    file_failure failure = pass_users_attributes(name, handle);
    return failure == file_failure::none ? pass_access_list(name, handle) : failure;
}
#else
file_failure pass_attributes(const char*, int) {
    return file_failure::none;
}
#endif

// The access list and the attributes of the file last inspected first, then owner and group:
// a change of owner clears the set-id bits, which are not passed on anyway. The permission
// bits go last, so that the file is private until it is the old file's in every other way.
file_failure posix_pass_facts(int handle, const file_facts* facts) {
    file_failure failure = pass_attributes(inspected, handle);
    if (failure != file_failure::none) {
        return failure;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return file_failure::other;
    }
    auto owner = static_cast<uid_t>(facts->owner);
    auto group = static_cast<gid_t>(facts->group);
    if ((owner != info.st_uid || group != info.st_gid) &&
        fchown(handle, owner != info.st_uid ? owner : static_cast<uid_t>(-1),
               group != info.st_gid ? group : static_cast<gid_t>(-1)) != 0) {
        return errno == EPERM || errno == EACCES ? file_failure::permission : file_failure::other;
    }
    return fchmod(handle, static_cast<mode_t>(facts->mode & 0777)) == 0 ? file_failure::none
                                                                        : file_failure::other;
}

// A link is followed only where it is seen to be this user's own when it is opened: another
// user's put in the file's place after it was looked at is not.
handle_result posix_open_in_place(const char* name) {
    const char* base = nullptr;
    int directory = directory_of(name, &base);
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    return handle_or_failure(
        open_through_trusted_links(directory, base, flags, static_cast<uid_t>(-1)));
}

// A signal whose handler returns interrupts a read or a write that has moved nothing yet
// (EINTR), where its handler was set without SA_RESTART: the call is made again.
io_result posix_read(int handle, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = read(handle, buffer, size);
        if (got >= 0) {
            return io_result{static_cast<std::size_t>(got), file_failure::none};
        }
        if (errno != EINTR) {
            return io_result{0, failure_of(errno)};
        }
    }
}

// Writes until a signal no longer interrupts the write: the bytes written (at least 1), or the
// failure, which a write that writes nothing is.
io_result posix_write(int handle, const char* bytes, std::size_t size) {
    for (;;) {
        ssize_t put = write(handle, bytes, size);
        if (put > 0) {
            return io_result{static_cast<std::size_t>(put), file_failure::none};
        }
        if (put == 0) {
            return io_result{0, file_failure::other};
        }
        if (errno != EINTR) {
            return io_result{0, failure_of(errno)};
        }
    }
}

file_failure posix_get_stamp(int handle, dos_stamp* stamp) {
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return failure_of(errno);
    }
    tzset();
    std::tm local{};
    if (localtime_r(&info.st_mtime, &local) == nullptr) {
        // Only a time far outside the packed range fails to break down: clamp it.
        *stamp = info.st_mtime < 0 ? pack_dos_stamp(0, 1, 1, 0, 0, 0)
                                   : pack_dos_stamp(9999, 12, 31, 23, 59, 59);
        return file_failure::none;
    }
    *stamp = pack_dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec);
    return file_failure::none;
}

file_failure posix_close(int handle) {
    if (handle == last_pipe.handle && !last_pipe.closed) {
        last_pipe.closed = true;
        return file_failure::none;
    }
    return close(handle) == 0 ? file_failure::none : failure_of(errno);
}

file_failure posix_rename(const char* from, const char* to) {
    const char* from_base = nullptr;
    const char* to_base = nullptr;
    int from_directory = directory_of(from, &from_base);
    int to_directory = directory_of(to, &to_base);
    return renameat(from_directory, from_base, to_directory, to_base) == 0 ? file_failure::none
                                                                           : failure_of(errno);
}

// rename replaces the old file in one step: it never sets it aside.
replace_outcome posix_replace(const char* new_name, const char* name, char* backup_name,
                              std::size_t) {
    backup_name[0] = '\0';
    if (!held_directory_in_place()) {
        return replace_outcome::untouched;
    }
    return posix_rename(new_name, name) == file_failure::none ? replace_outcome::done
                                                              : replace_outcome::untouched;
}

file_failure posix_remove(const char* name) {
    const char* base = nullptr;
    int directory = directory_of(name, &base);
    return unlinkat(directory, base, 0) == 0 ? file_failure::none : failure_of(errno);
}

bool posix_same_file(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

#if defined(VORLIST_HAVE_SYNC_FILE_RANGE)
// Queues the range's dirty pages for writing and returns; pages already being written are
// left to finish.
void posix_start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    (void)sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
}
#endif

#if defined(VORLIST_HAVE_FALLOCATE)
// The room is allocated, the size kept, so that the file never shows bytes not written.
bool posix_reserve(int handle, std::uint64_t offset, std::uint64_t size) {
    return fallocate(handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(size)) == 0;
}

// A cut to the size the file has frees the blocks allocated past its end.
file_failure posix_trim(int handle, std::uint64_t size) {
    return ftruncate(handle, static_cast<off_t>(size)) == 0 ? file_failure::none
                                                            : failure_of(errno);
}
#endif

constexpr handle_ops posix_handles() {
    handle_ops ops{};
    ops.open_read = posix_open_read;
    ops.inspect = posix_inspect;
    ops.create_new = posix_create_new;
    ops.pass_facts = posix_pass_facts;
    ops.open_in_place = posix_open_in_place;
    ops.replace = posix_replace;
    ops.rename = posix_rename;
    ops.remove = posix_remove;
    ops.read = posix_read;
    ops.write = posix_write;
    ops.get_stamp = posix_get_stamp;
    ops.close = posix_close;
    ops.same_file = posix_same_file;
#if defined(VORLIST_HAVE_SYNC_FILE_RANGE)
    ops.start_writeback = posix_start_writeback;
#endif
    ops.random_bytes = posix_random_bytes;
#if defined(VORLIST_HAVE_FALLOCATE)
    ops.reserve = posix_reserve;
    ops.trim = posix_trim;
#endif
    return ops;
}

// Built while the program is compiled: the table is whole before any code runs.
constexpr handle_ops posix_table = posix_handles();

} // namespace

handle_ops platform_handles = posix_table;
