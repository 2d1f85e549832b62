// The fault seam of the faulty builds, the same on every system: every call of the file handle
// table counted by its name (open_read, inspect, create, pass_facts, open_in_place, replace,
// rename, remove, read, write, get_stamp, close, start_writeback), and failures, kills and
// interruptions put in before the calls that the steps name. Written without the C++ library,
// which the DOS build does not have.
#include "fault_seam.hpp"

#include "platform/file_handle.hpp"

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
    return std::strcmp(name, "permission") == 0 ? file_failure::permission
           : std::strcmp(name, "no_room") == 0  ? file_failure::no_room
           : std::strcmp(name, "exists") == 0   ? file_failure::exists
                                                : file_failure::other;
}

std::size_t shortened(std::size_t size) {
    return short_io != 0 && size > short_io ? short_io : size;
}

int open_read(const char* name) {
    static long calls = 0;
    return fault_now("open_read", &calls) != nullptr ? -1 : real.open_read(name);
}

// A fault makes the name one that cannot be looked at, which refuses the run.
target_facts inspect(const char* name) {
    static long calls = 0;
    return fault_now("inspect", &calls) != nullptr ? target_facts{true, true, false, {}}
                                                   : real.inspect(name);
}

int create_new(const char* name, int attempt, bool private_file, char* new_name, std::size_t size,
               file_failure* failure) {
    static long calls = 0;
    if (const step* fault = fault_now("create", &calls)) {
        new_name[0] = '\0';
        *failure = failure_named(fault->detail);
        return -1;
    }
    return real.create_new(name, attempt, private_file, new_name, size, failure);
}

file_failure pass_facts(int handle, const file_facts* facts) {
    static long calls = 0;
    const step* fault = fault_now("pass_facts", &calls);
    return fault != nullptr ? failure_named(fault->detail) : real.pass_facts(handle, facts);
}

int open_in_place(const char* name) {
    static long calls = 0;
    return fault_now("open_in_place", &calls) != nullptr ? -1 : real.open_in_place(name);
}

replace_outcome replace(const char* new_name, const char* name, char* backup_name,
                        std::size_t size) {
    static long calls = 0;
    const step* fault = fault_now("replace", &calls);
    if (fault == nullptr) {
        return real.replace(new_name, name, backup_name, size);
    }
    if (std::strcmp(fault->detail, "displaced") == 0) {
        // The new file's name with its next-to-last letter made B: on DOS, T.$$0 becomes T.$B0,
        // as a DOS backup is named.
        std::size_t length = std::strlen(new_name);
        if (length + 1 > size || length < 2) {
            return replace_outcome::untouched;
        }
        std::memcpy(backup_name, new_name, length + 1);
        backup_name[length - 2] = 'B';
        return real.rename(name, backup_name) == 0 ? replace_outcome::displaced
                                                   : replace_outcome::untouched;
    }
    return std::strcmp(fault->detail, "busy") == 0 ? replace_outcome::busy
                                                   : replace_outcome::untouched;
}

int rename_file(const char* from, const char* to) {
    static long calls = 0;
    return fault_now("rename", &calls) != nullptr ? 1 : real.rename(from, to);
}

int remove_file(const char* name) {
    static long calls = 0;
    return fault_now("remove", &calls) != nullptr ? 1 : real.remove(name);
}

long read(int handle, char* buffer, std::size_t size) {
    static long calls = 0;
    return fault_now("read", &calls) != nullptr ? -1 : real.read(handle, buffer, shortened(size));
}

long write(int handle, const char* bytes, std::size_t size) {
    static long calls = 0;
    return fault_now("write", &calls) != nullptr ? -1 : real.write(handle, bytes, shortened(size));
}

int get_stamp(int handle, dos_stamp* stamp) {
    static long calls = 0;
    return fault_now("get_stamp", &calls) != nullptr ? 1 : real.get_stamp(handle, stamp);
}

int close_handle(int handle) {
    static long calls = 0;
    bool fail = fault_now("close", &calls) != nullptr;
    int result = real.close(handle);
    return fail ? 1 : result;
}

void start_writeback(int handle, std::uint64_t offset, std::uint64_t size) {
    static long calls = 0;
    if (fault_now("start_writeback", &calls) == nullptr && real.start_writeback != nullptr) {
        real.start_writeback(handle, offset, size);
    }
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
    platform_handles = {open_read,      inspect,         create_new,   pass_facts,
                        open_in_place,  replace,         rename_file,  remove_file,
                        read,           write,           get_stamp,    close_handle,
                        real.same_file, start_writeback, real.reserve, real.trim};
}
