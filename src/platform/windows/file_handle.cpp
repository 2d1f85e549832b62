// File handles on Windows: the C run-time's descriptors in binary mode, opened by wide names
// made from the UTF-8 ones, with the system's own calls for what they do not give.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

// A UTF-8 name as the wide text the system wants; false if it is not valid UTF-8 or too long.
bool wide_name(const char* name, wchar_t* wide, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, size) != 0;
}

constexpr int wide_max = 1024;

int windows_open_read(const char* name) {
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return -1;
    }
    int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_SEQUENTIAL);
    if (fd < 0) {
        return -1;
    }
    // A directory is no file to list.
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFDIR) != 0) {
        _close(fd);
        return -1;
    }
    return fd;
}

int open_in_place(const wchar_t* wide) {
    int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? -1 : fd;
}

// A new file beside name, named for it, so that whoever finds one left by a killed run knows
// where it came from: a handle, or -1 (the folder takes no new file, or the name is too long).
int create_beside(const char* name, char* temp_name, std::size_t size) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int length = std::snprintf(temp_name, size, "%s.%lu-%d.tmp", name,
                                   static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        wchar_t wide[wide_max];
        if (length < 0 || static_cast<std::size_t>(length) >= size ||
            !wide_name(temp_name, wide, wide_max)) {
            break;
        }
        int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temp_name[0] = '\0';
    return -1;
}

// Whether the file is one to write through rather than replace: a link, or a file with more
// than one name.
bool written_in_place(DWORD attributes, int fd) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return file == INVALID_HANDLE_VALUE || GetFileInformationByHandle(file, &info) == 0 ||
           GetFileType(file) != FILE_TYPE_DISK || info.nNumberOfLinks > 1;
}

int windows_create(const char* name, char* temp_name, std::size_t size) {
    temp_name[0] = '\0';
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return -1;
    }
    // An old listing is replaced only where it could be written as it stands: a read-only one
    // stays so, even for a user whom the system would let write it.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return -1;
    }
    int probe = _wopen(wide, _O_WRONLY | _O_BINARY);
    if (probe < 0) {
        if (errno != ENOENT) {
            return -1;
        }
        int fd = create_beside(name, temp_name, size);
        return fd >= 0 ? fd : open_in_place(wide);
    }
    if (written_in_place(attributes, probe)) {
        _close(probe);
        return open_in_place(wide);
    }
    int fd = create_beside(name, temp_name, size);
    if (fd >= 0) {
        _close(probe);
        return fd;
    }
    if (_chsize_s(probe, 0) != 0) {
        _close(probe);
        return -1;
    }
    return probe;
}

// ReplaceFileW keeps the old file's attributes and security; where there is no old file, or it
// cannot be replaced so, a move that replaces whatever stands there.
int windows_replace(const char* temp_name, const char* name) {
    wchar_t wide_temp[wide_max];
    wchar_t wide[wide_max];
    if (!wide_name(temp_name, wide_temp, wide_max) || !wide_name(name, wide, wide_max)) {
        return 1;
    }
    if (ReplaceFileW(wide, wide_temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) !=
        0) {
        return 0;
    }
    return MoveFileExW(wide_temp, wide, MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : 1;
}

int windows_remove(const char* name) {
    wchar_t wide[wide_max];
    return wide_name(name, wide, wide_max) && _wunlink(wide) == 0 ? 0 : 1;
}

unsigned int io_size(std::size_t size) {
    return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

long windows_read(int handle, char* buffer, std::size_t size) {
    int got = _read(handle, buffer, io_size(size));
    return got < 0 ? -1 : got;
}

long windows_write(int handle, const char* bytes, std::size_t size) {
    int put = _write(handle, bytes, io_size(size));
    return put <= 0 ? -1 : put;
}

int windows_get_stamp(int handle, dos_stamp* stamp) {
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    FILETIME written{};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (file == INVALID_HANDLE_VALUE || GetFileTime(file, nullptr, nullptr, &written) == 0 ||
        FileTimeToSystemTime(&written, &utc) == 0) {
        return 1;
    }
    // The offset in force on the file's date, daylight saving time included, not today's.
    if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) == 0) {
        return 1;
    }
    *stamp = pack_dos_stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                            local.wSecond);
    return 0;
}

int windows_close(int handle) {
    return _close(handle) == 0 ? 0 : 1;
}

// The volume and the file index, which tell one file from another whatever its names.
bool file_identity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return false;
    }
    HANDLE file = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

int windows_same_file(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!file_identity(first, &a) || !file_identity(second, &b)) {
        return 0;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow
               ? 1
               : 0;
}

} // namespace

handle_ops platform_handles = {windows_open_read, windows_create, windows_replace,
                               windows_remove,    windows_read,   windows_write,
                               windows_get_stamp, windows_close,  windows_same_file};
