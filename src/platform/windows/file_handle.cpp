// File handles on Windows: the C run-time's descriptors in binary mode, opened by wide names
// made from the UTF-8 ones, with the system's own calls for what they do not give.
#include "platform/file_handle.hpp"

#include "platform/dos_time.hpp"

// rand_s, the system's random numbers, is declared only where this is defined first.
#define _CRT_RAND_S // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A UTF-8 name as the wide text the system wants; false if it is not valid UTF-8 or too long.
bool wide_name(const char* name, wchar_t* wide, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, size) != 0;
}

constexpr int wide_max = 1024;

// Where the file part of name starts: after its last '/' or '\\', or after a drive's letter and
// ':' where it has neither (a ':' anywhere else names a stream of a file, in the file part).
const char* file_part(const char* name) {
    const char* part = name;
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\') {
            part = at + 1;
        }
    }
    bool drive = ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':';
    return part == name && drive ? name + 2 : part;
}

// The system's handle of a C run-time descriptor.
HANDLE system_handle(int handle) {
    // The C run-time gives the system's handle as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(_get_osfhandle(handle));
}

// The wide name by which the system reaches name's file in directory: the held directory's
// full name as the system finds it now (with every link and junction on the way resolved,
// wherever the directory has gone since), then name's file part; or name as it stands where no
// directory is held. The system gives the directory's name in its own form, \\?\ and the path,
// in which a file part is taken as it stands. Only a name given in that form keeps it; any other
// is made an ordinary name again (C:\..., \\server\share\...), in which the system treats the
// file part as in any name: trailing dots and blanks go, and a DOS device's name (NUL, CON.x)
// is the device. False where it is not valid UTF-8 or too long.
bool wide_in(int directory, const char* name, wchar_t* wide, int size) {
    if (directory == no_directory) {
        return wide_name(name, wide, size);
    }
    DWORD length =
        GetFinalPathNameByHandleW(system_handle(directory), wide, static_cast<DWORD>(size),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length + 2 >= static_cast<DWORD>(size)) {
        return false;
    }
    const char* part = file_part(name);
    if (std::strncmp(name, "\\\\?\\", 4) != 0 && std::wcsncmp(wide, L"\\\\?\\", 4) == 0 &&
        length + std::strlen(part) < MAX_PATH) {
        // \\?\C:\... loses its prefix; \\?\UNC\server\... becomes \\server\... A name too
        // long for the ordinary form keeps it (the directory's full name can be longer than the
        // name given: a substituted drive, a short 8.3 name).
        DWORD prefix = std::wcsncmp(wide + 4, L"UNC\\", 4) == 0 ? 6 : 4;
        std::wmemmove(wide, wide + prefix, length - prefix);
        length -= prefix;
        if (prefix == 6) {
            wide[0] = L'\\';
        }
    }
    if (wide[length - 1] != L'\\') {
        wide[length++] = L'\\';
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, part, -1, wide + length,
                               size - static_cast<int>(length)) != 0;
}

// The new file of this run, held open without sharing from its making until it has taken the
// old file's place or gone, so that no other program opens it at any moment: not while it is
// written, nor once its descriptor is closed and the replace waits for the old file. The
// descriptor closes its own handle; this one, of the same open file, keeps the file closed to
// others and gives it its name in the end. INVALID_HANDLE_VALUE where there is none.
HANDLE held = INVALID_HANDLE_VALUE;
char held_name[wide_max];

bool is_held(const char* name) {
    return held != INVALID_HANDLE_VALUE && std::strcmp(name, held_name) == 0;
}

void let_go_held() {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    held_name[0] = '\0';
}

// Gives the held file the name, over a file that stands there where replace says so: the
// system's own rename, through the handle, which needs no second opening of the file.
bool rename_held(const wchar_t* name, bool replace) {
    // The system takes the name in its own form, \??\ and the full path.
    wchar_t full[wide_max];
    DWORD length = GetFullPathNameW(name, wide_max, full, nullptr);
    if (length == 0 || length >= wide_max) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // A name that has the system's own prefix already (\\?\, \\.\) keeps the rest; a share's
    // (\\server\share) goes under UNC.
    const wchar_t* rest = full;
    const wchar_t* prefix = L"\\??\\";
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 || std::wcsncmp(full, L"\\\\.\\", 4) == 0) {
        rest = full + 4;
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
        rest = full + 2;
        prefix = L"\\??\\UNC\\";
    }
    auto prefix_length = static_cast<DWORD>(std::wcslen(prefix));
    length -= static_cast<DWORD>(rest - full);
    // FILE_RENAME_INFO ends in the name, for which the union makes space, aligned as it wants.
    union {
        FILE_RENAME_INFO info;
        char bytes[sizeof(FILE_RENAME_INFO) + (wide_max + 8) * sizeof(wchar_t)];
    } request{};
    request.info.ReplaceIfExists = replace ? TRUE : FALSE;
    request.info.RootDirectory = nullptr;
    request.info.FileNameLength = (prefix_length + length) * sizeof(wchar_t);
    char* text = request.bytes + offsetof(FILE_RENAME_INFO, FileName);
    std::memcpy(text, prefix, prefix_length * sizeof(wchar_t));
    std::memcpy(text + prefix_length * sizeof(wchar_t), rest, length * sizeof(wchar_t));
    return SetFileInformationByHandle(held, FileRenameInfo, &request, sizeof request) != 0;
}

// What this user must be let do to the old file for a new one to take its place: read its
// security (for the new one), change it, and remove the file.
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

// The class of the failure that the C run-time's errno tells. The C run-time refuses to open a
// directory as if by permission: that is a failure of another kind.
file_failure failure_of_errno(int error, const wchar_t* wide) {
    switch (error) {
    case EACCES: {
        DWORD attributes = GetFileAttributesW(wide);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? file_failure::other
                   : file_failure::permission;
    }
    case ENOSPC:
        return file_failure::disk_full;
    case EEXIST:
        return file_failure::exists;
    case ENOENT:
        return file_failure::missing;
    default:
        return file_failure::other;
    }
}

handle_result windows_open_read_in(int directory, const char* name) {
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
        return handle_result{-1, file_failure::other};
    }
    int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_SEQUENTIAL);
    if (fd < 0) {
        return handle_result{-1, failure_of_errno(errno, wide)};
    }
    // A directory is no file to list.
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFDIR) != 0) {
        _close(fd);
        return handle_result{-1, file_failure::other};
    }
    return handle_result{fd, file_failure::none};
}

handle_result windows_open_read(const char* name) {
    return windows_open_read_in(no_directory, name);
}

// Whether the SID is this user's, or the owner that this user's new files are given (the
// administrators' group, for an administrator).
bool is_own(PSID owner) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return false;
    }
    // Space for a TOKEN_USER or a TOKEN_OWNER and the longest SID.
    union {
        TOKEN_USER user;
        TOKEN_OWNER owner;
        // Only the space: the information is read through the members above.
        // cppcheck-suppress unusedStructMember
        char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info{};
    DWORD got = 0;
    bool own = (GetTokenInformation(token, TokenUser, &info, sizeof info, &got) != 0 &&
                EqualSid(owner, info.user.User.Sid) != 0) ||
               (GetTokenInformation(token, TokenOwner, &info, sizeof info, &got) != 0 &&
                EqualSid(owner, info.owner.Owner) != 0);
    CloseHandle(token);
    return own;
}

// Whether the link itself (not what it leads to) has an owner that can be read and is not
// this user: such a link is not followed, as another user may have put it there to have this
// one write where that user may not.
bool owned_by_other(const wchar_t* wide) {
    HANDLE link = CreateFileW(
        wide, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    bool other = GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                 nullptr, nullptr, &security) == ERROR_SUCCESS &&
                 owner != nullptr && !is_own(owner);
    LocalFree(security);
    CloseHandle(link);
    return other;
}

// What stands under the name. A read-only attribute makes a file not writable, even for a
// user whom the system would let write it; a link (or a junction), a directory, a file with
// more than one name or one that is no disk file is not plain.
target_facts windows_inspect(int directory, const char* name) {
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
        return unknown_target;
    }
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? target_facts{false, true, false, {}}
                                                      : unknown_target;
    }
    bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        target_facts link{true, false, !read_only, {}};
        link.foreign_link =
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && owned_by_other(wide);
        return link;
    }
    HANDLE file = open_existing(wide, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return unknown_target;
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

// A user's disk quota used up, as a full disk, which MinGW's headers do not name.
constexpr DWORD disk_quota_exceeded = 1295;

file_failure failure_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return file_failure::permission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
        return file_failure::disk_full;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return file_failure::exists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return file_failure::missing;
    default:
        return file_failure::other;
    }
}

// The directory part of name as the system finds it (the working directory where name has
// none), opened to stand for the directory whatever becomes of its name; every other program
// may still do with it what it may.
handle_result windows_open_directory(const char* name) {
    std::size_t part = static_cast<std::size_t>(file_part(name) - name);
    char folder[wide_max];
    if (part + 2 >= sizeof folder) {
        return handle_result{-1, file_failure::other};
    }
    if (part == 0) {
        std::memcpy(folder, ".", 2);
    } else {
        std::memcpy(folder, name, part);
        folder[part] = '\0';
    }
    wchar_t wide[wide_max];
    wchar_t full[wide_max];
    DWORD length =
        wide_name(folder, wide, wide_max) ? GetFullPathNameW(wide, wide_max, full, nullptr) : 0;
    if (length == 0 || length >= wide_max) {
        return handle_result{-1, file_failure::other};
    }
    HANDLE opened = CreateFileW(full, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return handle_result{-1, failure_of(GetLastError())};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int fd = -1;
    if (GetFileInformationByHandle(opened, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(opened), _O_RDONLY);
    }
    if (fd < 0) {
        CloseHandle(opened);
        return handle_result{-1, file_failure::other};
    }
    return handle_result{fd, file_failure::none};
}

// The old file's access list and the attributes that a new file may take (hidden, system,
// archive, not indexed), for the new file that takes its place: the access list in a security
// descriptor that the caller frees with LocalFree; or the class of the failure to read them.
constexpr DWORD passed_on_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

file_failure old_file_security(int directory, const char* name, PSECURITY_DESCRIPTOR* security,
                               DWORD* attributes) {
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
        return file_failure::other;
    }
    HANDLE file = open_existing(wide, READ_CONTROL | FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        // Gone since it was looked at (another run set it aside): refused while nothing has
        // changed, rather than written in place.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? file_failure::other
                                                      : file_failure::permission;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool known = GetFileInformationByHandle(file, &info) != 0 &&
                 GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 nullptr, nullptr, security) == ERROR_SUCCESS;
    CloseHandle(file);
    *attributes =
        known ? (info.dwFileAttributes & passed_on_attributes) | FILE_ATTRIBUTE_NORMAL : 0;
    return known ? file_failure::none : file_failure::permission;
}

bool windows_random_bytes(unsigned char* bytes, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        unsigned int number = 0;
        if (rand_s(&number) != 0) {
            return false;
        }
        bytes[n] = static_cast<unsigned char>(number);
    }
    return true;
}

// The new file is named for the old one, so that whoever finds one left by a killed run knows
// where it came from, with twelve hex digits from random bytes of the table (the system's
// random numbers) that no one else can guess. It is made with the old file's access list and
// attributes, where there is an old file, or with the folder's default security, as any new
// listing; and no other program may open it at all until it has taken the old one's place (held,
// above).
handle_result windows_create_new(int directory, const char* name, int, bool private_file,
                                 std::uint32_t, char* new_name, std::size_t size) {
    unsigned char digits[6];
    wchar_t wide[wide_max];
    int length =
        handle_random_bytes(digits, sizeof digits)
            ? std::snprintf(new_name, size, "%s.%02x%02x%02x%02x%02x%02x.tmp", name, digits[0],
                            digits[1], digits[2], digits[3], digits[4], digits[5])
            : -1;
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        static_cast<std::size_t>(length) >= sizeof held_name ||
        !wide_in(directory, new_name, wide, wide_max)) {
        new_name[0] = '\0';
        return handle_result{-1, file_failure::other};
    }
    PSECURITY_DESCRIPTOR security = nullptr;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    // An old file whose access list cannot be read cannot pass it on: it is written in place.
    file_failure failure = private_file ? old_file_security(directory, name, &security, &attributes)
                                        : file_failure::none;
    if (failure != file_failure::none) {
        new_name[0] = '\0';
        return handle_result{-1, failure};
    }
    SECURITY_ATTRIBUTES given{sizeof given, security, FALSE};
    HANDLE file = CreateFileW(wide, GENERIC_WRITE | DELETE, 0, private_file ? &given : nullptr,
                              CREATE_NEW, attributes, nullptr);
    DWORD error = GetLastError();
    LocalFree(security);
    if (file == INVALID_HANDLE_VALUE) {
        new_name[0] = '\0';
        return handle_result{-1, failure_of(error)};
    }
    HANDLE kept = INVALID_HANDLE_VALUE;
    int fd = -1;
    if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &kept, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0) {
        fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    }
    if (fd < 0) {
        // Gone once both handles are closed.
        FILE_DISPOSITION_INFO gone{TRUE};
        (void)SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
        CloseHandle(file);
        if (kept != INVALID_HANDLE_VALUE) {
            CloseHandle(kept);
        }
        new_name[0] = '\0';
        return handle_result{-1, file_failure::other};
    }
    held = kept;
    std::memcpy(held_name, new_name, static_cast<std::size_t>(length) + 1);
    return handle_result{fd, file_failure::none};
}

// The new file has had the old one's access list from its making; it may take the old one's
// place only where this user may read and change the old file's security and remove it.
file_failure windows_pass_facts(int, const target_facts* target) {
    if ((target->passed_on.mode & security_rights) == security_rights) {
        return file_failure::none;
    }
    return file_failure::permission;
}

// The whole of a file, as LockFileEx and UnlockFileEx take it.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

// The file is locked before it is emptied, so that another run that writes it in place waits
// until this one has let it go, and never finds it cut under its writes. The lock is only tried
// (LOCKFILE_FAIL_IMMEDIATELY): any program that may open the file may hold a lock on it as long
// as it likes. Only a disk file is locked and emptied; a device has neither.
handle_result windows_open_in_place(int directory, const char* name, std::uint32_t) {
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
        return handle_result{-1, file_failure::other};
    }
    int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return handle_result{-1, failure_of_errno(errno, wide)};
    }
    HANDLE file = system_handle(fd);
    if (GetFileType(file) == FILE_TYPE_DISK) {
        OVERLAPPED from_start{};
        // A file system without locks writes as it did before them.
        bool held_by_another = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                          0, whole_low, whole_high, &from_start) == 0 &&
                               GetLastError() == ERROR_LOCK_VIOLATION;
        if (held_by_another || _chsize_s(fd, 0) != 0) {
            _close(fd);
            return handle_result{-1, held_by_another ? file_failure::busy : file_failure::other};
        }
    }
    return handle_result{fd, file_failure::none};
}

// A second handle of the same open file keeps its lock once the first is closed.
handle_result windows_keep(int handle) {
    HANDLE kept = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), system_handle(handle), GetCurrentProcess(), &kept, 0,
                        FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        return handle_result{-1, file_failure::other};
    }
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(kept), _O_BINARY);
    if (fd < 0) {
        CloseHandle(kept);
        return handle_result{-1, file_failure::other};
    }
    return handle_result{fd, file_failure::none};
}

// The open file's position, which its writes moved, is where it ends.
file_failure windows_release(int kept) {
    HANDLE file = system_handle(kept);
    LARGE_INTEGER end{};
    LARGE_INTEGER size{};
    file_failure failure = file_failure::none;
    if (GetFileType(file) == FILE_TYPE_DISK &&
        SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_CURRENT) != 0 &&
        GetFileSizeEx(file, &size) != 0 && size.QuadPart > end.QuadPart &&
        SetEndOfFile(file) == 0) {
        failure = failure_of(GetLastError());
    }
    return _close(kept) == 0 ? failure : file_failure::other;
}

bool name_taken(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// The held new file takes the old one's name in one step, the old file going as it does. A
// file that another program holds open cannot be replaced so, even where it lets others remove
// it: such a file is set aside first, under the backup name, named for the new file with
// ".old" for ".tmp", and goes once the new one stands. The new file has had the old one's
// access list and attributes from its making.
replace_outcome windows_replace(int directory, const char* new_name, const char* name,
                                char* backup_name, std::size_t size) {
    std::size_t stem = std::strlen(new_name);
    stem = stem > 4 && std::strcmp(new_name + stem - 4, ".tmp") == 0 ? stem - 4 : stem;
    int length = std::snprintf(backup_name, size, "%.*s.old", static_cast<int>(stem), new_name);
    wchar_t wide[wide_max];
    wchar_t wide_backup[wide_max];
    if (!is_held(new_name) || length < 0 || static_cast<std::size_t>(length) >= size ||
        !wide_in(directory, name, wide, wide_max) ||
        !wide_in(directory, backup_name, wide_backup, wide_max)) {
        backup_name[0] = '\0';
        return replace_outcome::untouched;
    }
    if (rename_held(wide, true)) {
        let_go_held();
        return replace_outcome::done;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
        return replace_outcome::untouched;
    }
    if (MoveFileExW(wide, wide_backup, 0) == 0) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            // Held open by a program that lets no one remove it, for now: both files stand
            // under their names, and a moment later it may be let go.
            return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                       ? replace_outcome::busy
                       : replace_outcome::untouched;
        }
        // Gone meanwhile (another run set it aside): the new file only takes the name, unless
        // another run's listing has taken it already, which the new one may replace in turn.
        if (!rename_held(wide, false)) {
            return name_taken(GetLastError()) ? replace_outcome::busy : replace_outcome::untouched;
        }
        let_go_held();
        return replace_outcome::done;
    }
    if (!rename_held(wide, false)) {
        return name_taken(GetLastError()) ? replace_outcome::overtaken : replace_outcome::displaced;
    }
    let_go_held();
    (void)DeleteFileW(wide_backup);
    return replace_outcome::done;
}

// The held new file is renamed and removed through its own handle: no name can open it.
file_failure windows_rename(int directory, const char* from, const char* to) {
    wchar_t wide_from[wide_max];
    wchar_t wide_to[wide_max];
    if (!wide_in(directory, from, wide_from, wide_max) ||
        !wide_in(directory, to, wide_to, wide_max)) {
        return file_failure::other;
    }
    if (is_held(from)) {
        if (!rename_held(wide_to, false)) {
            return failure_of(GetLastError());
        }
        let_go_held();
        return file_failure::none;
    }
    return MoveFileExW(wide_from, wide_to, 0) != 0 ? file_failure::none
                                                   : failure_of(GetLastError());
}

// A held file goes once its descriptor, if still open, is closed too, at the latest when the
// process ends: an interruption may remove it while the run still writes it.
file_failure windows_remove(int directory, const char* name) {
    if (is_held(name)) {
        FILE_DISPOSITION_INFO gone{TRUE};
        bool removed =
            SetFileInformationByHandle(held, FileDispositionInfo, &gone, sizeof gone) != 0;
        let_go_held();
        if (removed) {
            return file_failure::none;
        }
    }
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
        return file_failure::other;
    }
    return DeleteFileW(wide) != 0 ? file_failure::none : failure_of(GetLastError());
}

unsigned int io_size(std::size_t size) {
    return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

io_result windows_read(int handle, char* buffer, std::size_t size) {
    int got = _read(handle, buffer, io_size(size));
    return got >= 0 ? io_result{static_cast<std::size_t>(got), file_failure::none}
                    : io_result{0, file_failure::other};
}

// A write that writes nothing has failed, as on a full disk.
io_result windows_write(int handle, const char* bytes, std::size_t size) {
    int put = _write(handle, bytes, io_size(size));
    if (put > 0) {
        return io_result{static_cast<std::size_t>(put), file_failure::none};
    }
    return io_result{0, put < 0 && errno == ENOSPC ? file_failure::disk_full : file_failure::other};
}

file_failure windows_get_stamp(int handle, dos_stamp* stamp) {
    HANDLE file = system_handle(handle);
    FILETIME written{};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (file == INVALID_HANDLE_VALUE || GetFileTime(file, nullptr, nullptr, &written) == 0 ||
        FileTimeToSystemTime(&written, &utc) == 0) {
        return file_failure::other;
    }
    // The offset in force on the file's date, daylight saving time included, not today's.
    if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) == 0) {
        return file_failure::other;
    }
    *stamp = pack_dos_stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                            local.wSecond);
    return file_failure::none;
}

file_failure windows_close(int handle) {
    return _close(handle) == 0 ? file_failure::none : file_failure::other;
}

// The volume and the file index, which tell one file from another whatever its names.
bool file_identity(int directory, const char* name, BY_HANDLE_FILE_INFORMATION* info) {
    wchar_t wide[wide_max];
    if (!wide_in(directory, name, wide, wide_max)) {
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

bool windows_same_file(int directory, const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return file_identity(directory, first, &a) && file_identity(directory, second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

constexpr handle_ops windows_handles() {
    handle_ops ops{};
    ops.open_read = windows_open_read;
    ops.open_directory = windows_open_directory;
    ops.open_read_in = windows_open_read_in;
    ops.inspect = windows_inspect;
    ops.create_new = windows_create_new;
    ops.pass_facts = windows_pass_facts;
    ops.open_in_place = windows_open_in_place;
    ops.replace = windows_replace;
    ops.rename = windows_rename;
    ops.remove = windows_remove;
    ops.read = windows_read;
    ops.write = windows_write;
    ops.get_stamp = windows_get_stamp;
    ops.close = windows_close;
    ops.same_file = windows_same_file;
    ops.keep = windows_keep;
    ops.release = windows_release;
    ops.random_bytes = windows_random_bytes;
    return ops;
}

// Built while the program is compiled: the table is whole before any code runs.
constexpr handle_ops windows_table = windows_handles();

} // namespace

handle_ops platform_handles = windows_table;
