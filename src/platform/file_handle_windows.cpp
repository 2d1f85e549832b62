// File handles on Windows: the C run-time's descriptors in binary mode, opened by wide names
// made from the UTF-8 ones, with the system's own calls for what they do not give.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>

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

int windows_create(const char* name) {
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return -1;
    }
    int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? -1 : fd;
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

handle_ops platform_handles = {windows_open_read, windows_create, windows_read,     windows_write,
                               windows_get_stamp, windows_close,  windows_same_file};
