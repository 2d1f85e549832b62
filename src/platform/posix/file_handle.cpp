// File handles on POSIX systems: plain file descriptors.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(VORLIST_HAVE_XATTR)
#include <sys/xattr.h>
#endif
#if defined(VORLIST_HAVE_GETRANDOM)
#include <sys/random.h>
#endif

namespace {

// A directory opened to work in, not to read, which needs no permission to read it (O_PATH on
// Linux, O_SEARCH in POSIX 2008). Elsewhere it is opened for reading, which a directory that
// may only be searched refuses: the run then reaches the names as they stand.
#if defined(O_PATH)
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directory_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The directory part of name, to its last '/' and with it, in folder (size bytes): its length,
// 0 for none. False where it does not fit.
bool folder_of(const char* name, char* folder, std::size_t size) {
    const char* slash = std::strrchr(name, '/');
    std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
    if (length >= size) {
        return false;
    }
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    return true;
}

// The descriptor that the *at calls take for directory, and the part of name that they take
// with it: in a held directory, only the file part of name. Safe in a signal handler.
int at_of(int directory) {
    return directory == no_directory ? AT_FDCWD : directory;
}

const char* base_of(int directory, const char* name) {
    const char* slash = std::strrchr(name, '/');
    return directory == no_directory || slash == nullptr ? name : slash + 1;
}

// Whether the held directory still stands under the name by which it was opened. One moved
// away or put aside since takes no listing: the listing goes neither into it, under a name
// that is no longer asked for, nor into what stands under the name now.
bool directory_in_place(int directory, const char* name) {
    if (directory == no_directory) {
        return true;
    }
    char folder[512];
    struct stat held {};
    struct stat named {};
    return folder_of(name, folder, sizeof folder) && fstat(directory, &held) == 0 &&
           stat(folder[0] != '\0' ? folder : ".", &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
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
// another user's anywhere in a chain may lead to any file. A file that flags create gets the
// permission bits of mode, under the umask.
int open_through_trusted_links(int directory, const char* name, int flags, uid_t also_trusted,
                               mode_t mode) {
    char path[512];
    std::size_t name_length = std::strlen(name);
    if (name_length >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(path, name, name_length + 1);
    for (int hop = 0; hop < 8; ++hop) {
        int fd = openat(directory, path, flags | O_NOFOLLOW, mode);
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

// The class of the failure that errno tells.
file_failure failure_of(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return file_failure::permission;
    case ENOSPC:
    case EDQUOT:
        return file_failure::disk_full;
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

// A source is read through links of this user's or root's only: a link of another user's may
// lead to a file that this user may read and they may not, whose listing would then be theirs
// to read (the old listing's owner is kept).
handle_result open_source_at(int directory, const char* name) {
    int fd = open_through_trusted_links(at_of(directory), base_of(directory, name),
                                        O_RDONLY | O_CLOEXEC, 0, 0);
    if (fd < 0) {
        return handle_or_failure(fd);
    }
    // A directory opens for reading here, but it is no file to list.
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return handle_result{-1, file_failure::other};
    }
#if defined(VORLIST_HAVE_POSIX_FADVISE)
    // The source is read once from start to end.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return handle_result{fd, file_failure::none};
}

handle_result posix_open_read(const char* name) {
    return open_source_at(no_directory, name);
}

handle_result posix_open_directory(const char* name) {
    char folder[512];
    if (!folder_of(name, folder, sizeof folder)) {
        return handle_result{-1, file_failure::other};
    }
    return handle_or_failure(open(folder[0] != '\0' ? folder : ".", directory_flags));
}

// Whether others may write in the directory that info tells of, and only the owner of a file
// there may remove or rename it (the sticky bit, as /tmp has): a name there may have been put
// for the run by someone who may not write where the run writes.
bool shared_sticky(const struct stat& info) {
    return (info.st_mode & S_ISVTX) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What stands under the name, looked at itself so that a link is seen as a link, and for a
// plain file a probe of whether it may be written, kept open for what it passes on. Opened
// without waiting, as it may have become a pipe since it was looked at.
target_facts posix_inspect(int directory, const char* name) {
    int at = at_of(directory);
    const char* base = base_of(directory, name);
    struct stat info {};
    if (fstatat(at, base, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? target_facts{false, true, false, {}} : unknown_target;
    }
    // The folder that holds the name: the held directory, or where none is held (one that may
    // be searched but not read, on a system without O_PATH or O_SEARCH), the name's own.
    struct stat folder {};
    char folder_name[512];
    bool folder_known = directory != no_directory
                            ? fstat(at, &folder) == 0
                            : folder_of(name, folder_name, sizeof folder_name) &&
                                  stat(folder_name[0] != '\0' ? folder_name : ".", &folder) == 0;
    bool planted_here = false;
    if (folder_known && shared_sticky(folder)) {
        planted_here =
            (!S_ISLNK(info.st_mode) && info.st_uid != geteuid() && info.st_uid != folder.st_uid) ||
            (S_ISREG(info.st_mode) && info.st_nlink > 1) || S_ISFIFO(info.st_mode) ||
            S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        target_facts facts{true, false, true, {}};
        facts.foreign_link = others_link_at(at, base);
        facts.planted = planted_here;
        return facts;
    }
    int probe = openat(at, base, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    target_facts facts{true, true, probe >= 0,
                       file_facts{static_cast<std::uint32_t>(info.st_mode),
                                  static_cast<std::uint32_t>(info.st_uid),
                                  static_cast<std::uint32_t>(info.st_gid)}};
    facts.planted = planted_here;
    facts.handle = probe;
    return facts;
}

bool random_device_bytes(unsigned char* bytes, std::size_t count) {
    int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    ssize_t got = read(source, bytes, count);
    close(source);
    return got == static_cast<ssize_t>(count);
}

#if defined(VORLIST_HAVE_GETRANDOM)
// The kernel's random source, without a file to open; the random device where the kernel is
// older than the call (ENOSYS) or a sandbox refuses it (EPERM).
bool posix_random_bytes(unsigned char* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        ssize_t more = getrandom(bytes + got, count - got, 0);
        if (more < 0 && (errno == ENOSYS || errno == EPERM)) {
            return random_device_bytes(bytes + got, count - got);
        }
        if (more < 0 && errno != EINTR) {
            return false;
        }
        got += more > 0 ? static_cast<std::size_t>(more) : 0;
    }
    return true;
}
#else
bool posix_random_bytes(unsigned char* bytes, std::size_t count) {
    return random_device_bytes(bytes, count);
}
#endif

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
// file of that name stands (O_EXCL). A private one has mode 0600; any other the permission bits
// of mode, under the umask or the directory's default access list.
handle_result posix_create_new(int directory, const char* name, int, bool private_file,
                               std::uint32_t mode, char* new_name, std::size_t size) {
    constexpr std::size_t letters = 6;
    int length = std::snprintf(new_name, size, "%s.XXXXXX.tmp", name);
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        !random_letters(new_name + length - 4 - letters, letters)) {
        new_name[0] = '\0';
        return handle_result{-1, file_failure::other};
    }
    auto bits = static_cast<mode_t>(private_file ? 0600 : mode);
    handle_result made = handle_or_failure(openat(at_of(directory), base_of(directory, new_name),
                                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits));
    if (made.handle < 0) {
        new_name[0] = '\0';
    }
    return made;
}

#if defined(VORLIST_HAVE_XATTR)
// Space for the names of all of a file's extended attributes, and for the value of any one, as
// large as Linux lets them be.
constexpr std::size_t attribute_size = 65536;
char attribute_names[attribute_size];
char attribute_value[attribute_size];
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
        return file_failure::disk_full;
    default:
        return file_failure::other;
    }
}

// The access list is copied as the attribute that holds it, so that no library is needed for
// it. A file system without access lists has none to give or to take off.
file_failure pass_access_list(int old_file, int handle) {
    ssize_t size = fgetxattr(old_file, access_list, attribute_value, sizeof attribute_value);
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
file_failure pass_users_attributes(int old_file, int handle) {
    ssize_t listed = flistxattr(old_file, attribute_names, sizeof attribute_names);
    if (listed < 0) {
        return errno == ENOTSUP ? file_failure::none : file_failure::other;
    }
    auto end = static_cast<std::size_t>(listed);
    for (std::size_t at = 0; at < end; at += std::strlen(attribute_names + at) + 1) {
        const char* attribute = attribute_names + at;
        if (std::strncmp(attribute, users_own, sizeof users_own - 1) != 0) {
            continue;
        }
        ssize_t size = fgetxattr(old_file, attribute, attribute_value, sizeof attribute_value);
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
file_failure pass_attributes(int old_file, int handle) {
    file_failure failure = pass_users_attributes(old_file, handle);
    return failure == file_failure::none ? pass_access_list(old_file, handle) : failure;
}
#else
file_failure pass_attributes(int, int) {
    return file_failure::none;
}
#endif

// The access list and the attributes of the old file, read from the opening that inspect
// kept, first, then owner and group: a change of owner clears the set-id bits, which are not
// passed on anyway. The permission bits go last, so that the file is private until it is the
// old file's in every other way.
file_failure posix_pass_facts(int handle, const target_facts* target) {
    if (target->handle < 0) {
        return file_failure::other;
    }
    file_failure failure = pass_attributes(target->handle, handle);
    if (failure != file_failure::none) {
        return failure;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return file_failure::other;
    }
    auto owner = static_cast<uid_t>(target->passed_on.owner);
    auto group = static_cast<gid_t>(target->passed_on.group);
    if ((owner != info.st_uid || group != info.st_gid) &&
        fchown(handle, owner != info.st_uid ? owner : static_cast<uid_t>(-1),
               group != info.st_gid ? group : static_cast<gid_t>(-1)) != 0) {
        return errno == EPERM || errno == EACCES ? file_failure::permission : file_failure::other;
    }
    return fchmod(handle, static_cast<mode_t>(target->passed_on.mode & 0777)) == 0
               ? file_failure::none
               : file_failure::other;
}

// A link is followed only where it is seen to be this user's own when it is opened: another
// user's put in the file's place after it was looked at is not. A pipe is opened without
// waiting for a reader, which fails at once where there is none, and is then written as any
// file. A regular file is locked (flock) before it is emptied, so that another run that writes
// it in place waits until this one has let it go, and never finds it cut under its writes. The
// lock is only tried (LOCK_NB): anyone who may open the file, only to read it, may hold a lock
// on it as long as they like. A device or a pipe is neither locked nor emptied.
handle_result posix_open_in_place(int directory, const char* name, std::uint32_t mode) {
    constexpr int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = open_through_trusted_links(at_of(directory), base_of(directory, name), flags,
                                        static_cast<uid_t>(-1), static_cast<mode_t>(mode));
    if (fd < 0) {
        return handle_or_failure(fd);
    }
    int status = fcntl(fd, F_GETFL);
    struct stat info {};
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || fstat(fd, &info) != 0) {
        handle_result failed{-1, failure_of(errno)};
        close(fd);
        return failed;
    }
    if (!S_ISREG(info.st_mode)) {
        return handle_result{fd, file_failure::none};
    }
    int locked = 0;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // A file system without locks writes as it did before them.
    bool held_by_another = locked != 0 && errno == EWOULDBLOCK;
    if (held_by_another || ftruncate(fd, 0) != 0) {
        handle_result failed{-1, held_by_another ? file_failure::busy : failure_of(errno)};
        close(fd);
        return failed;
    }
    return handle_result{fd, file_failure::none};
}

// A second descriptor of the same opening holds its lock, which goes with the last of them.
handle_result posix_keep(int handle) {
    return handle_or_failure(fcntl(handle, F_DUPFD_CLOEXEC, 0));
}

// The offset that the opening's writes reached is where the file ends: whatever stands past it
// was never this run's.
file_failure posix_release(int kept) {
    struct stat info {};
    off_t end = lseek(kept, 0, SEEK_CUR);
    file_failure failure = file_failure::none;
    if (end >= 0 && fstat(kept, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > end &&
        ftruncate(kept, end) != 0) {
        failure = failure_of(errno);
    }
    return close(kept) == 0 ? failure : failure_of(errno);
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

file_failure posix_get_mode(int handle, std::uint32_t* mode) {
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return failure_of(errno);
    }
    *mode = static_cast<std::uint32_t>(info.st_mode & 0777);
    return file_failure::none;
}

file_failure posix_close(int handle) {
    return close(handle) == 0 ? file_failure::none : failure_of(errno);
}

file_failure posix_rename(int directory, const char* from, const char* to) {
    int at = at_of(directory);
    return renameat(at, base_of(directory, from), at, base_of(directory, to)) == 0
               ? file_failure::none
               : failure_of(errno);
}

// rename replaces the old file in one step: it never sets it aside.
replace_outcome posix_replace(int directory, const char* new_name, const char* name,
                              char* backup_name, std::size_t) {
    backup_name[0] = '\0';
    if (!directory_in_place(directory, name)) {
        return replace_outcome::untouched;
    }
    return posix_rename(directory, new_name, name) == file_failure::none
               ? replace_outcome::done
               : replace_outcome::untouched;
}

file_failure posix_remove(int directory, const char* name) {
    return unlinkat(at_of(directory), base_of(directory, name), 0) == 0 ? file_failure::none
                                                                        : failure_of(errno);
}

bool posix_same_file(int directory, const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    int at = at_of(directory);
    return fstatat(at, base_of(directory, first), &a, 0) == 0 &&
           fstatat(at, base_of(directory, second), &b, 0) == 0 && a.st_dev == b.st_dev &&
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
// The space is allocated, the size kept, so that the file never shows bytes not written.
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
    ops.open_directory = posix_open_directory;
    ops.open_read_in = open_source_at;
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
    ops.get_mode = posix_get_mode;
    ops.close = posix_close;
    ops.same_file = posix_same_file;
    ops.keep = posix_keep;
    ops.release = posix_release;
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
