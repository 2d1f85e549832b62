// File handles on POSIX systems: plain file descriptors.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int posix_open_read(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A directory opens for reading here, but it is no file to list.
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return -1;
    }
#if defined(VORLIST_HAVE_POSIX_FADVISE)
    // The source is read once from start to end.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

// What stands under the name: lstat, so that a link is seen as a link, and for a plain file a
// probe of whether it may be written.
target_facts posix_inspect(const char* name) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        return target_facts{errno != ENOENT, true, false, {}};
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        return target_facts{true, false, false, {}};
    }
    int probe = open(name, O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
    }
    return target_facts{true, true, probe >= 0,
                        file_facts{static_cast<std::uint32_t>(info.st_mode),
                                   static_cast<std::uint32_t>(info.st_uid),
                                   static_cast<std::uint32_t>(info.st_gid)}};
}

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
    default:
        return file_failure::other;
    }
}

// Letters that no other user can guess, from the system's random source: false where it
// cannot be read.
bool random_letters(char* letters, std::size_t count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (source < 0 || count > sizeof bytes) {
        if (source >= 0) {
            close(source);
        }
        return false;
    }
    ssize_t got = read(source, bytes, count);
    close(source);
    if (got != static_cast<ssize_t>(count)) {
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
int posix_create_new(const char* name, int, bool private_file, char* new_name, std::size_t size,
                     file_failure* failure) {
    constexpr std::size_t letters = 6;
    int length = std::snprintf(new_name, size, "%s.XXXXXX.tmp", name);
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        !random_letters(new_name + length - 4 - letters, letters)) {
        new_name[0] = '\0';
        *failure = file_failure::other;
        return -1;
    }
    int fd = open(new_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666);
    if (fd < 0) {
        *failure = failure_of(errno);
        new_name[0] = '\0';
        return -1;
    }
    *failure = file_failure::none;
    return fd;
}

// Owner and group first: a change of owner clears the set-id bits, which are not passed on
// anyway. The permission bits go last, so that the file is private until it is the old file's
// in every other way.
file_failure posix_pass_facts(int handle, const file_facts* facts) {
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

int posix_open_in_place(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : fd;
}

long posix_read(int handle, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = read(handle, buffer, size);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

long posix_write(int handle, const char* bytes, std::size_t size) {
    for (;;) {
        ssize_t put = write(handle, bytes, size);
        if (put > 0) {
            return static_cast<long>(put);
        }
        if (put == 0 || errno != EINTR) {
            return -1;
        }
    }
}

int posix_get_stamp(int handle, dos_stamp* stamp) {
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        return 1;
    }
    tzset();
    std::tm local{};
    if (localtime_r(&info.st_mtime, &local) == nullptr) {
        // Only a time far outside the packed range fails to break down: clamp it.
        *stamp = info.st_mtime < 0 ? pack_dos_stamp(0, 1, 1, 0, 0, 0)
                                   : pack_dos_stamp(9999, 12, 31, 23, 59, 59);
        return 0;
    }
    *stamp = pack_dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec);
    return 0;
}

int posix_close(int handle) {
    return close(handle) == 0 ? 0 : 1;
}

// rename replaces the old file in one step: it never sets it aside.
replace_outcome posix_replace(const char* new_name, const char* name, char* backup_name,
                              std::size_t) {
    backup_name[0] = '\0';
    return rename(new_name, name) == 0 ? replace_outcome::done : replace_outcome::untouched;
}

int posix_rename(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : 1;
}

int posix_remove(const char* name) {
    return unlink(name) == 0 ? 0 : 1;
}

int posix_same_file(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    if (stat(first, &a) != 0 || stat(second, &b) != 0) {
        return 0;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

#if defined(VORLIST_HAVE_SYNC_FILE_RANGE)
// Queues the range's dirty pages for writing and returns; pages already being written are
// left to finish.
void posix_start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    (void)sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
}
#else
constexpr void (*posix_start_writeback)(int, std::uint64_t, std::uint64_t) = nullptr;
#endif

#if defined(VORLIST_HAVE_FALLOCATE)
// The room is allocated, the size kept, so that the file never shows bytes not written.
bool posix_reserve(int handle, std::uint64_t offset, std::uint64_t size) {
    return fallocate(handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(size)) == 0;
}

// A cut to the size the file has frees the blocks allocated past its end.
int posix_trim(int handle, std::uint64_t size) {
    return ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : 1;
}
#else
constexpr bool (*posix_reserve)(int, std::uint64_t, std::uint64_t) = nullptr;
constexpr int (*posix_trim)(int, std::uint64_t) = nullptr;
#endif

} // namespace

handle_ops platform_handles = {
    posix_open_read,     posix_inspect,         posix_create_new, posix_pass_facts,
    posix_open_in_place, posix_replace,         posix_rename,     posix_remove,
    posix_read,          posix_write,           posix_get_stamp,  posix_close,
    posix_same_file,     posix_start_writeback, posix_reserve,    posix_trim};
