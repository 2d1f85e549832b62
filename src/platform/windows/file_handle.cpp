// File handles on Windows: the C run-time's descriptors in binary mode, opened by wide names
// made from the UTF-8 ones, with the system's own calls for what they do not give.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

// rand_s, the system's random numbers, is declared only where this is defined first.
#define _CRT_RAND_S // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A UTF-8 name as the wide text the system wants; false if it is not valid UTF-8 or too long.
bool wide_name(const char* name, wchar_t* wide, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, size) != 0;
}

constexpr int wide_max = 1024;

// What the replace needs of the old file to give its security to the new one and set it
// aside.
constexpr DWORD security_rights = READ_CONTROL | WRITE_DAC | DELETE;

HANDLE open_existing(const wchar_t* wide, DWORD access) {
    return CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Whether this user may open the file so: refused only for want of the right, not because
// another program holds it open.
bool may_open(const wchar_t* wide, DWORD access) {
    HANDLE file = open_existing(wide, access);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return true;
}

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

// What stands under the name. A read-only attribute makes a file not writable, even for a
// user whom the system would let write it; a link (or a junction), a directory, a file with
// more than one name or one that is no disk file is not plain.
target_facts windows_inspect(const char* name) {
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return target_facts{true, true, false, {}};
    }
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return target_facts{GetLastError() != ERROR_FILE_NOT_FOUND, true, false, {}};
    }
    bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return target_facts{true, false, !read_only, {}};
    }
    HANDLE file = open_existing(wide, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return target_facts{true, true, false, {}};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool one_disk_file = GetFileType(file) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks <= 1;
    CloseHandle(file);
    // The system checks the user's rights before it checks what others hold open: a file that
    // another program holds (a virus scanner, an indexer) refuses by sharing, not by permission,
    // and may be replaced once it is let go.
    bool writable = !read_only && may_open(wide, FILE_WRITE_DATA);
    return target_facts{true, one_disk_file, writable,
                        file_facts{may_open(wide, security_rights) ? security_rights : 0, 0, 0}};
}

// A user's disk quota used up: a failure of room, which MinGW's headers do not name.
constexpr DWORD disk_quota_exceeded = 1295;

file_failure failure_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return file_failure::permission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
        return file_failure::no_room;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return file_failure::exists;
    default:
        return file_failure::other;
    }
}

// The new file is named for the old one, so that whoever finds one left by a killed run knows
// where it came from, with twelve hex digits from the system's random numbers that no one
// else can guess. It gets the folder's own default security, what a new listing gets; until
// it is closed no other program may open it at all, so that no one reads it before it has the
// old file's security. Others may delete it, which lets an interruption remove it while the
// run still writes it.
int windows_create_new(const char* name, int, bool, char* new_name, std::size_t size,
                       file_failure* failure) {
    unsigned int high = 0;
    unsigned int low = 0;
    wchar_t wide[wide_max];
    int length = rand_s(&high) == 0 && rand_s(&low) == 0
                     ? std::snprintf(new_name, size, "%s.%08x%04x.tmp", name, high, low & 0xFFFFu)
                     : -1;
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        !wide_name(new_name, wide, wide_max)) {
        new_name[0] = '\0';
        *failure = file_failure::other;
        return -1;
    }
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *failure = failure_of(GetLastError());
        new_name[0] = '\0';
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        (void)DeleteFileW(wide);
        *failure = file_failure::other;
        new_name[0] = '\0';
        return -1;
    }
    *failure = file_failure::none;
    return fd;
}

// The replace gives the new file the old one's attributes and security itself; it can do so
// only where this user may read and change the old file's security and remove it.
file_failure windows_pass_facts(int, const file_facts* facts) {
    if ((facts->mode & security_rights) == security_rights) {
        return file_failure::none;
    }
    return file_failure::permission;
}

int windows_open_in_place(const char* name) {
    wchar_t wide[wide_max];
    if (!wide_name(name, wide, wide_max)) {
        return -1;
    }
    int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? -1 : fd;
}

// ReplaceFileW gives the new file the old one's attributes and security, sets the old one aside
// under the backup name and puts the new one in its place. Given a backup name, it never
// removes the old file before the new one stands, and each of its failures says where the
// files stand. The backup is named for the new file, ".old" for ".tmp", and goes once done.
replace_outcome windows_replace(const char* new_name, const char* name, char* backup_name,
                                std::size_t size) {
    std::size_t stem = std::strlen(new_name);
    stem = stem > 4 && std::strcmp(new_name + stem - 4, ".tmp") == 0 ? stem - 4 : stem;
    int length = std::snprintf(backup_name, size, "%.*s.old", static_cast<int>(stem), new_name);
    wchar_t wide_new[wide_max];
    wchar_t wide[wide_max];
    wchar_t wide_backup[wide_max];
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        !wide_name(new_name, wide_new, wide_max) || !wide_name(name, wide, wide_max) ||
        !wide_name(backup_name, wide_backup, wide_max)) {
        backup_name[0] = '\0';
        return replace_outcome::untouched;
    }
    if (ReplaceFileW(wide, wide_new, wide_backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr) != 0) {
        (void)DeleteFileW(wide_backup);
        return replace_outcome::done;
    }
    switch (GetLastError()) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        // The old file stands under the backup name, the new one under its own.
        return replace_outcome::displaced;
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
        // Another program holds one of the files open, or did while the old one was to be
        // set aside: both still stand under their names, and a moment later it may be gone.
        return replace_outcome::busy;
    case ERROR_FILE_NOT_FOUND:
        // No old file (any more): the new one is only given the name.
        return MoveFileExW(wide_new, wide, 0) != 0 ? replace_outcome::done
                                                   : replace_outcome::untouched;
    default:
        // ERROR_UNABLE_TO_MOVE_REPLACEMENT among them: with a backup asked for, both files
        // keep their names.
        return replace_outcome::untouched;
    }
}

int windows_rename(const char* from, const char* to) {
    wchar_t wide_from[wide_max];
    wchar_t wide_to[wide_max];
    return wide_name(from, wide_from, wide_max) && wide_name(to, wide_to, wide_max) &&
                   MoveFileExW(wide_from, wide_to, 0) != 0
               ? 0
               : 1;
}

int windows_remove(const char* name) {
    wchar_t wide[wide_max];
    return wide_name(name, wide, wide_max) && DeleteFileW(wide) != 0 ? 0 : 1;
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
    // The C run-time gives the system's handle as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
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

handle_ops platform_handles = {windows_open_read,
                               windows_inspect,
                               windows_create_new,
                               windows_pass_facts,
                               windows_open_in_place,
                               windows_replace,
                               windows_rename,
                               windows_remove,
                               windows_read,
                               windows_write,
                               windows_get_stamp,
                               windows_close,
                               windows_same_file,
                               nullptr,
                               nullptr,
                               nullptr};
