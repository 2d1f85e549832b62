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

int open_in_place(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : fd;
}

// A new file beside name, named for it, so that whoever finds one left by a killed run knows
// where it came from: a handle, or -1 (the directory takes no new file, or the name is too
// long). Its mode is the old file's, or the usual one under the umask.
int create_beside(const char* name, const struct stat* old, char* temp_name, std::size_t size) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int length = std::snprintf(temp_name, size, "%s.%ld-%d.tmp", name,
                                   static_cast<long>(getpid()), attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= size) {
            break;
        }
        int fd = open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue; // left behind by a killed run of the same process number
        }
        if (fd < 0) {
            break;
        }
        if (old == nullptr || fchmod(fd, old->st_mode & 07777) == 0) {
            return fd;
        }
        close(fd);
        unlink(temp_name);
        break;
    }
    temp_name[0] = '\0';
    return -1;
}

int posix_create(const char* name, char* temp_name, std::size_t size) {
    temp_name[0] = '\0';
    struct stat info {};
    if (lstat(name, &info) != 0) {
        if (errno != ENOENT) {
            return -1;
        }
        int fd = create_beside(name, nullptr, temp_name, size);
        return fd >= 0 ? fd : open_in_place(name);
    }
    // A link must keep pointing where it points, and a device or a FIFO is no file to replace:
    // those are written through, as is a directory, which then fails to open.
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        return open_in_place(name);
    }
    // An old listing is replaced only where it could be written as it stands: one that its
    // owner protected stays protected.
    int probe = open(name, O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        return -1;
    }
    int fd = create_beside(name, &info, temp_name, size);
    if (fd >= 0) {
        close(probe);
        return fd;
    }
    if (ftruncate(probe, 0) != 0) {
        close(probe);
        return -1;
    }
    return probe;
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

int posix_replace(const char* temp_name, const char* name) {
    return rename(temp_name, name) == 0 ? 0 : 1;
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

} // namespace

handle_ops platform_handles = {posix_open_read, posix_create, posix_replace,
                               posix_remove,    posix_read,   posix_write,
                               posix_get_stamp, posix_close,  posix_same_file};
