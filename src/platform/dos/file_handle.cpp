// File handles on DOS: the system's own handles, through interrupt 21h. The stamp is the
// directory entry's own packed date and time, as they stand.
#include "platform/file_handle.hpp"

#include "platform/dos/int21.hpp"

#include <cstring>

namespace {

constexpr std::uint16_t file_not_found = 2;
constexpr std::uint16_t path_not_found = 3;
constexpr std::uint16_t access_denied = 5;
constexpr std::uint16_t file_exists = 0x50;
// A read or a write of DOS moves at most 64 KB less one; the streams never ask for more than
// this, but a caller might.
constexpr std::size_t io_most = 0x8000;

// The call on a name, with the name's address in dx: true where DOS reports a failure.
bool call_on_name(std::uint16_t ax, std::uint16_t cx, const char* name, dos_registers* out) {
    *out = dos_registers{ax, 0, cx, dos_offset(name), 0, 0};
    return dos_call(out);
}

// The class of the failure whose DOS error code is in ax.
file_failure failure_of(std::uint16_t error) {
    return error == file_not_found || error == path_not_found ? file_failure::missing
           : error == access_denied                           ? file_failure::permission
                                                              : file_failure::other;
}

bool is_device(int handle) {
    // 4400h: the handle's device information, bit 7 set for a device (CON, PRN, NUL, ...).
    dos_registers registers{0x4400, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    return !dos_call(&registers) && (registers.dx & 0x80) != 0;
}

file_failure close_handle(int handle) {
    dos_registers registers{0x3E00, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    return dos_call(&registers) ? file_failure::other : file_failure::none;
}

// The file that the call on the name (3Ch, 3Dh) opens. DOS finds a device (CON, NUL, CLOCK$,
// ...) under its name in every folder and with every extension; it is never a file here: its
// handle goes at once, before anything is read from it or written to it, and the opening fails.
handle_result open_file(std::uint16_t ax, const char* name) {
    dos_registers registers{};
    if (call_on_name(ax, 0, name, &registers)) {
        return handle_result{-1, failure_of(registers.ax)};
    }
    if (is_device(registers.ax)) {
        (void)close_handle(registers.ax);
        return handle_result{-1, file_failure::other};
    }
    return handle_result{registers.ax, file_failure::none};
}

// 3Dh, access 0: read only. A directory fails to open, as it should.
handle_result dos_open_read(const char* name) {
    return open_file(0x3D00, name);
}

// 3Ch: creates the file, or empties it where it exists.
handle_result dos_open_in_place(int, const char* name) {
    return open_file(0x3C00, name);
}

// The attributes that a listing keeps from the one it replaces: hidden, system and archive.
// Read-only refuses the run, and the others are no plain file's.
constexpr std::uint16_t kept_attributes = 0x02 | 0x04 | 0x20;

// 3Dh, access 1: write only, which tells whether an old file may be written; a read-only one,
// a directory or a path that leads nowhere fails. A device (CON, PRN, NUL) is no plain file,
// nor is it opened as one. DOS has no owners or permission bits: what a plain file passes on
// is its attributes (4300h), in mode.
target_facts dos_inspect(int, const char* name) {
    dos_registers registers{};
    if (call_on_name(0x3D01, 0, name, &registers)) {
        return target_facts{registers.ax != file_not_found, true, false, {}};
    }
    int probe = registers.ax;
    bool device = is_device(probe);
    (void)close_handle(probe);
    std::uint32_t attributes = call_on_name(0x4300, 0, name, &registers) ? 0 : registers.cx;
    return target_facts{true, !device, !device, {attributes & kept_attributes, 0, 0}};
}

// Names of one kind told apart by their last character: this many of them.
constexpr int counted_most = 36;

// The name with its extension replaced, or given where it has none, by '$', kind and the
// attempt-th of "0" to "9" and "A" to "Z", in out (size bytes): false where it does not fit.
bool counted_name(const char* name, char kind, int attempt, char* out, std::size_t size) {
    std::size_t length = std::strlen(name);
    std::size_t stem = length;
    while (stem > 0 && std::strchr(".\\/:", name[stem - 1]) == nullptr) {
        --stem;
    }
    stem = stem > 0 && name[stem - 1] == '.' ? stem - 1 : length;
    if (stem + 5 > size || attempt < 0 || attempt >= counted_most) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, name, stem);
    const char extension[] = {'.', '$', kind, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[attempt],
                              '\0'};
    std::memcpy(out + stem, extension, sizeof extension);
    return true;
}

// 36h: whether the drive that the name is on has no free cluster at all. A file made there
// could hold nothing, and DOSBox, which reports every write done, would write its bytes over
// the directory. A drive that DOS cannot tell about is left to the creation, which fails.
bool drive_full(const char* name) {
    std::uint16_t drive = 0;
    if (name[0] != '\0' && name[1] == ':') {
        drive = static_cast<std::uint16_t>((name[0] | 0x20) - 'a' + 1);
    }
    dos_registers registers{0x3600, 0, 0, drive, 0, 0};
    (void)dos_call(&registers);
    return registers.ax != 0xFFFF && registers.bx == 0;
}

// The new file beside name, the name's extension made "$$0" to "$$9", then "$$A" to "$$Z",
// created only where no file of that name stands (5Bh). DOS has no directory permissions: a
// name taken is the only failure worth another name, and every other one is a refusal.
handle_result dos_create_new(int, const char* name, int attempt, bool, std::uint32_t,
                             char* new_name, std::size_t size) {
    if (!counted_name(name, '$', attempt, new_name, size)) {
        return handle_result{-1, file_failure::other};
    }
    if (drive_full(new_name)) {
        new_name[0] = '\0';
        return handle_result{-1, file_failure::no_room};
    }
    dos_registers registers{0x5B00, 0, 0, dos_offset(new_name), 0, 0};
    if (dos_call_known(&registers, nullptr)) {
        // 50h: the name is taken. 05h: no free slot in a full root directory or a full
        // subdirectory that cannot grow on a full disk (DOS gives the same code for a
        // directory of that name, which is no room for the file either).
        new_name[0] = '\0';
        return handle_result{-1, registers.ax == file_exists     ? file_failure::exists
                                 : registers.ax == access_denied ? file_failure::no_room
                                                                 : file_failure::other};
    }
    return handle_result{registers.ax, file_failure::none};
}

// The attributes that the new file is to take, or -1 where it replaces no file. They are set
// once it is closed (4301h works on names): DOS marks a file for its archive as it closes it.
int new_attributes = -1;

file_failure dos_pass_facts(int, const target_facts* target) {
    new_attributes = static_cast<int>(target->kept.mode);
    return file_failure::none;
}

// 41h: the file goes.
file_failure dos_remove(int, const char* name) {
    dos_registers registers{};
    return call_on_name(0x4100, 0, name, &registers) ? failure_of(registers.ax)
                                                     : file_failure::none;
}

// 56h: the file from one name to another, in one directory.
file_failure dos_rename(int, const char* from, const char* to) {
    dos_registers registers{0x5600, 0, 0, dos_offset(from), 0, dos_offset(to)};
    return dos_call(&registers) ? failure_of(registers.ax) : file_failure::none;
}

bool exists(const char* name) {
    // 4300h: the attributes of whatever stands under the name.
    dos_registers registers{};
    return !call_on_name(0x4300, 0, name, &registers);
}

// The first of the names "$B0" to "$BZ" beside name that no file holds, in backup_name: false
// where there is none. One left by a killed run stays for its owner and blocks nothing.
bool pick_backup(const char* name, char* backup_name, std::size_t size) {
    for (int attempt = 0; counted_name(name, 'B', attempt, backup_name, size); ++attempt) {
        if (!exists(backup_name)) {
            return true;
        }
    }
    backup_name[0] = '\0';
    return false;
}

// DOS has no rename over a file: the old one is set aside under a backup name, the new one
// takes its name, and the old one goes. The renames and the removal go through the table, so
// that the tests' seam reaches each of them.
replace_outcome dos_replace(int directory, const char* new_name, const char* name,
                            char* backup_name, std::size_t size) {
    backup_name[0] = '\0';
    dos_registers registers{};
    if (new_attributes >= 0 &&
        call_on_name(0x4301, static_cast<std::uint16_t>(new_attributes), new_name, &registers)) {
        return replace_outcome::untouched;
    }
    if (!exists(name)) {
        return handle_rename(directory, new_name, name) == file_failure::none
                   ? replace_outcome::done
                   : replace_outcome::untouched;
    }
    if (!pick_backup(name, backup_name, size) ||
        handle_rename(directory, name, backup_name) != file_failure::none) {
        backup_name[0] = '\0';
        return replace_outcome::untouched;
    }
    if (handle_rename(directory, new_name, name) != file_failure::none) {
        return replace_outcome::displaced;
    }
    (void)handle_remove(directory, backup_name);
    return replace_outcome::done;
}

io_result dos_read(int handle, char* buffer, std::size_t size) {
    dos_check_interrupt();
    dos_registers registers{0x3F00,
                            static_cast<std::uint16_t>(handle),
                            static_cast<std::uint16_t>(size < io_most ? size : io_most),
                            dos_offset(buffer),
                            0,
                            0};
    return dos_call(&registers) ? io_result{0, file_failure::other}
                                : io_result{registers.ax, file_failure::none};
}

// A full disk sets no failure: DOS writes fewer bytes than asked, or none. That is the failure,
// and nothing written after it can be trusted.
io_result dos_write(int handle, const char* bytes, std::size_t size) {
    dos_check_interrupt();
    auto asked = static_cast<std::uint16_t>(size < io_most ? size : io_most);
    dos_registers registers{0x4000, static_cast<std::uint16_t>(handle), asked, dos_offset(bytes), 0,
                            0};
    if (dos_call(&registers)) {
        return io_result{0, file_failure::other};
    }
    return registers.ax == asked ? io_result{asked, file_failure::none}
                                 : io_result{0, file_failure::no_room};
}

file_failure dos_get_stamp(int handle, dos_stamp* stamp) {
    dos_registers registers{0x5700, static_cast<std::uint16_t>(handle), 0, 0, 0, 0};
    if (dos_call(&registers)) {
        return file_failure::other;
    }
    stamp->time = registers.cx;
    stamp->date = registers.dx;
    return file_failure::none;
}

// 60h: the name as DOS resolves it, whole and in one case, whether the file exists or not.
bool true_name(const char* name, char* canonical) {
    dos_registers registers{0x6000, 0, 0, 0, dos_offset(name), dos_offset(canonical)};
    return !dos_call_known(&registers, canonical);
}

bool dos_same_file(const char* first, const char* second) {
    char first_name[128];
    char second_name[128];
    return true_name(first, first_name) && true_name(second, second_name) &&
           std::strcmp(first_name, second_name) == 0;
}

// DOS holds no directory: the names stand as they are.
bool dos_same_file_in(int, const char* first, const char* second) {
    return dos_same_file(first, second);
}

constexpr handle_ops dos_handles() {
    handle_ops ops{};
    ops.open_read = dos_open_read;
    ops.inspect = dos_inspect;
    ops.create_new = dos_create_new;
    ops.pass_facts = dos_pass_facts;
    ops.open_in_place = dos_open_in_place;
    ops.replace = dos_replace;
    ops.rename = dos_rename;
    ops.remove = dos_remove;
    ops.read = dos_read;
    ops.write = dos_write;
    ops.get_stamp = dos_get_stamp;
    ops.close = close_handle;
    ops.same_file = dos_same_file;
    ops.same_file_in = dos_same_file_in;
    return ops;
}

// Built while the program is compiled, so that VORLIST.COM carries the table whole in its
// data and needs no code to fill it as it starts.
constexpr handle_ops dos_table = dos_handles();

} // namespace

handle_ops platform_handles = dos_table;
