// The fault seam of the faulty builds, the same on every system: every call of the file handle
// table counted by its name (open_directory, open_read, by name or in a directory, inspect,
// create, pass_facts, open_in_place, keep, release, replace, rename, remove, read, write,
// get_stamp, close, start_writeback, random, pause), and failures, kills and interruptions put
// in before the calls that the steps name. Written without the C++ library, which the DOS
// build does not have.
#include "fault_seam.hpp"

#include "platform/file_handle.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr long every_call = -1;
// Enough for every try of a replace that another program holds up, one step each.
constexpr int steps_most = 16;

struct step {
    char call[16];
    long at;
    char detail[16]; // the class of a fault, the name of a signal
};

struct step_list {
    step steps[steps_most];
    int count;
};

seam_settings settings;
handle_ops real;
step_list faults;
step_list kills;
step_list signals;
std::size_t short_io = 0;

long number(const char** text) {
    long value = 0;
    for (; **text >= '0' && **text <= '9'; ++*text) {
        value = value * 10 + (**text - '0');
    }
    return value;
}

// Copies the text up to the first of stops, cut to size - 1 bytes, into out: where it stopped.
const char* take(const char* text, const char* stops, char* out, std::size_t size) {
    std::size_t length = std::strcspn(text, stops);
    std::size_t kept = length < size ? length : size - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return text + length;
}

// "call:n:detail,call:*,..." as steps; a number alone counts writes.
void read_steps(const char* text, step_list* list) {
    list->count = 0;
    while (text != nullptr && *text != '\0' && list->count < steps_most) {
        step* each = &list->steps[list->count++];
        *each = step{};
        if (*text >= '0' && *text <= '9') {
            std::memcpy(each->call, "write", 6);
            each->at = number(&text);
        } else {
            text = take(text, ":,", each->call, sizeof each->call);
        }
        if (*text == ':') {
            ++text;
            each->at = *text == '*' ? (++text, every_call) : number(&text);
        }
        if (*text == ':') {
            text = take(text + 1, ",", each->detail, sizeof each->detail);
        }
        if (*text == ',') {
            ++text;
        }
    }
}

const step* matching(const step_list& list, const char* call, long count) {
    for (int n = 0; n < list.count; ++n) {
        const step& each = list.steps[n];
        if (std::strcmp(each.call, call) == 0 && (each.at == count || each.at == every_call)) {
            return &each;
        }
    }
    return nullptr;
}

// Counts a call of the named operation, ends the process or interrupts it first where a step
// says so: the fault for this call, or null.
const step* fault_now(const char* call, long* calls) {
    ++*calls;
    if (matching(kills, call, *calls) != nullptr && settings.kill != nullptr) {
        settings.kill();
    }
    if (const step* signal = matching(signals, call, *calls)) {
        settings.interrupt(signal->detail);
    }
    return matching(faults, call, *calls);
}

file_failure failure_named(const char* name) {
    return std::strcmp(name, "permission") == 0  ? file_failure::permission
           : std::strcmp(name, "disk_full") == 0 ? file_failure::disk_full
           : std::strcmp(name, "exists") == 0    ? file_failure::exists
           : std::strcmp(name, "missing") == 0   ? file_failure::missing
           : std::strcmp(name, "busy") == 0      ? file_failure::busy
                                                 : file_failure::other;
}

std::size_t shortened(std::size_t size) {
    return short_io != 0 && size > short_io ? short_io : size;
}

// An opening by name and one in a directory are counted as one kind of call: a source is
// opened one way or the other.
long open_read_calls = 0;

handle_result open_read(const char* name) {
    const step* fault = fault_now("open_read", &open_read_calls);
    return fault != nullptr ? handle_result{-1, failure_named(fault->detail)}
                            : real.open_read(name);
}

handle_result open_directory(const char* name) {
    static long calls = 0;
    const step* fault = fault_now("open_directory", &calls);
    return fault != nullptr ? handle_result{-1, failure_named(fault->detail)}
                            : real.open_directory(name);
}

handle_result open_read_in(int directory, const char* name) {
    const step* fault = fault_now("open_read", &open_read_calls);
    return fault != nullptr ? handle_result{-1, failure_named(fault->detail)}
                            : real.open_read_in(directory, name);
}

// A fault makes the name one that cannot be looked at, which refuses the run; or, as
// inspect:N:foreign_link, another user's link.
target_facts inspect(int directory, const char* name) {
    static long calls = 0;
    const step* fault = fault_now("inspect", &calls);
    if (fault == nullptr) {
        return real.inspect(directory, name);
    }
    if (fault->detail[0] != 'f') {
        return unknown_target;
    }
    return target_facts{true, false, true, {}, true};
}

handle_result create_new(int directory, const char* name, int attempt, bool private_file,
                         std::uint32_t mode, char* new_name, std::size_t size) {
    static long calls = 0;
    if (const step* fault = fault_now("create", &calls)) {
        new_name[0] = '\0';
        return handle_result{-1, failure_named(fault->detail)};
    }
    return real.create_new(directory, name, attempt, private_file, mode, new_name, size);
}

file_failure pass_facts(int handle, const target_facts* target) {
    static long calls = 0;
    const step* fault = fault_now("pass_facts", &calls);
    return fault != nullptr ? failure_named(fault->detail) : real.pass_facts(handle, target);
}

handle_result open_in_place(int directory, const char* name, std::uint32_t mode) {
    static long calls = 0;
    const step* fault = fault_now("open_in_place", &calls);
    return fault != nullptr ? handle_result{-1, failure_named(fault->detail)}
                            : real.open_in_place(directory, name, mode);
}

replace_outcome replace(int directory, const char* new_name, const char* name, char* backup_name,
                        std::size_t size) {
    static long calls = 0;
    const step* fault = fault_now("replace", &calls);
    if (fault == nullptr) {
        return real.replace(directory, new_name, name, backup_name, size);
    }
    bool overtaken = fault->detail[0] == 'o';
    if (overtaken || fault->detail[0] == 'd') {
        // The new file's name with its next-to-last letter made B: on DOS, T.$$0 becomes T.$B0,
        // as a DOS backup is named.
        std::size_t length = std::strlen(new_name);
        if (length + 1 > size || length < 2) {
            return replace_outcome::untouched;
        }
        std::memcpy(backup_name, new_name, length + 1);
        backup_name[length - 2] = 'B';
        if (real.rename(directory, name, backup_name) != file_failure::none) {
            return replace_outcome::untouched;
        }
        return overtaken ? replace_outcome::overtaken : replace_outcome::displaced;
    }
    return fault->detail[0] == 'b' ? replace_outcome::busy : replace_outcome::untouched;
}

file_failure rename_file(int directory, const char* from, const char* to) {
    static long calls = 0;
    const step* fault = fault_now("rename", &calls);
    return fault != nullptr ? failure_named(fault->detail) : real.rename(directory, from, to);
}

file_failure remove_file(int directory, const char* name) {
    static long calls = 0;
    const step* fault = fault_now("remove", &calls);
    return fault != nullptr ? failure_named(fault->detail) : real.remove(directory, name);
}

io_result read(int handle, char* buffer, std::size_t size) {
    static long calls = 0;
    const step* fault = fault_now("read", &calls);
    return fault != nullptr ? io_result{0, failure_named(fault->detail)}
                            : real.read(handle, buffer, shortened(size));
}

io_result write(int handle, const char* bytes, std::size_t size) {
    static long calls = 0;
    const step* fault = fault_now("write", &calls);
    return fault != nullptr ? io_result{0, failure_named(fault->detail)}
                            : real.write(handle, bytes, shortened(size));
}

file_failure get_stamp(int handle, dos_stamp* stamp) {
    static long calls = 0;
    const step* fault = fault_now("get_stamp", &calls);
    return fault != nullptr ? failure_named(fault->detail) : real.get_stamp(handle, stamp);
}

file_failure close_handle(int handle) {
    static long calls = 0;
    const step* fault = fault_now("close", &calls);
    file_failure failure = real.close(handle);
    return fault != nullptr ? failure_named(fault->detail) : failure;
}

handle_result keep(int handle) {
    static long calls = 0;
    const step* fault = fault_now("keep", &calls);
    return fault != nullptr ? handle_result{-1, failure_named(fault->detail)} : real.keep(handle);
}

// The file is cut and closed all the same: the fault is what the run is told.
file_failure release(int kept) {
    static long calls = 0;
    const step* fault = fault_now("release", &calls);
    file_failure failure = real.release(kept);
    return fault != nullptr ? failure_named(fault->detail) : failure;
}

// The pauses between tries take no time unless the test asks for real ones: most tests want
// the decision, not the wait. A fault makes a pause take no time even then.
void pause_for(unsigned milliseconds) {
    static long calls = 0;
    bool real_pauses = settings.pauses != nullptr && std::strcmp(settings.pauses, "real") == 0;
    if (fault_now("pause", &calls) == nullptr && real_pauses) {
        process_pause(milliseconds);
    }
}

void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    static long calls = 0;
    if (fault_now("start_writeback", &calls) == nullptr && real.start_writeback != nullptr) {
        real.start_writeback(handle, offset, size);
    }
}

// A fault gives bytes that are all zero, as a random source that anyone could foretell: the
// new file's name is then one that a test knows beforehand.
bool random_bytes(unsigned char* bytes, std::size_t count) {
    static long calls = 0;
    if (fault_now("random", &calls) != nullptr) {
        std::memset(bytes, 0, count);
        return true;
    }
    return real.random_bytes(bytes, count);
}

} // namespace

void install_fault_seam(const seam_settings& chosen) {
    settings = chosen;
    read_steps(settings.faults, &faults);
    read_steps(settings.kills, &kills);
    read_steps(settings.signals, &signals);
    const char* size = settings.short_io != nullptr ? settings.short_io : "";
    short_io = static_cast<std::size_t>(number(&size));
    real = platform_handles;
    platform_handles.open_read = open_read;
    if (real.open_read_in != nullptr) {
        platform_handles.open_read_in = open_read_in;
    }
    if (real.open_directory != nullptr) {
        platform_handles.open_directory = open_directory;
    }
    platform_handles.inspect = inspect;
    platform_handles.create_new = create_new;
    platform_handles.pass_facts = pass_facts;
    platform_handles.open_in_place = open_in_place;
    platform_handles.replace = replace;
    platform_handles.rename = rename_file;
    platform_handles.remove = remove_file;
    platform_handles.read = read;
    platform_handles.write = write;
    platform_handles.get_stamp = get_stamp;
    platform_handles.close = close_handle;
    platform_handles.start_writeback = start_writeback;
    // Where the system has no locks there is no turn to keep.
    if (real.keep != nullptr) {
        platform_handles.keep = keep;
        platform_handles.release = release;
    }
    platform_handles.pause = pause_for;
    // Where the system counts its new names there are no random bytes to foretell.
    if (real.random_bytes != nullptr) {
        platform_handles.random_bytes = random_bytes;
    }
}
