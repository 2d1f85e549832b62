// FAULTY.COM: VORLIST.COM with platform failures put in on demand, for the end-to-end tests in
// DOSBox of the error paths that no real disk gives at will. The steps are those of the host's
// faulty build, read from the DOS environment: every call of the file handle table is counted
// by its name (open_read, inspect, create, pass_facts, open_in_place, replace, rename, remove,
// read, write, get_stamp, close), and a step names a call and which of its calls, CALL:N, or
// every one of them, CALL:*.
//   VORLIST_FAULT=STEP[:CLASS],...  those calls fail: create and pass_facts with the class
//                         permission, no_room, exists or other (the default); replace as
//                         untouched (the default), busy, or displaced, when the old file is
//                         first set aside under a backup name. The DOS replace renames and
//                         removes through the table, so that rename and remove steps reach it.
//   VORLIST_SHORT=N       every read and write moves at most N bytes
//   VORLIST_SIGNAL=STEP   that call is preceded by interrupt 23h, as DOS calls it for a Ctrl-C
// There is no C library: the few text helpers are here.
#include "driver.hpp"
#include "platform/file_handle.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr long every_call = -1;
constexpr int steps_most = 8;

struct step {
    char call[16];
    long at;
    char detail[16]; // the class of a fault
};

struct step_list {
    step steps[steps_most];
    int count;
};

handle_ops real;
step_list faults;
step_list signals;
std::size_t short_io = 0;

// The DOS environment, "NAME=value" texts one after the other, each ended by a NUL and the
// last by two, copied from its own segment, which the program's prefix names at 2Ch.
char environment[1024];

void read_environment() {
    std::uint16_t segment = 0;
    asm volatile("movw 0x2c, %0" : "=r"(segment));
    std::uint32_t from = 0;
    auto* to = environment;
    std::uint32_t count = sizeof environment - 2;
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count)
                 : "r"(segment)
                 : "memory");
    environment[sizeof environment - 2] = '\0';
    environment[sizeof environment - 1] = '\0';
}

// The value of the variable, "" where it is not set.
const char* environment_value(const char* name) {
    std::size_t length = std::strlen(name);
    for (const char* at = environment; *at != '\0'; at += std::strlen(at) + 1) {
        std::size_t same = 0;
        while (same < length && at[same] == name[same]) {
            ++same;
        }
        if (same == length && at[length] == '=') {
            return at + length + 1;
        }
    }
    return "";
}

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

// "call:n:detail,call:*,..." as steps.
void read_steps(const char* variable, step_list* list) {
    const char* text = environment_value(variable);
    list->count = 0;
    while (*text != '\0' && list->count < steps_most) {
        step* each = &list->steps[list->count++];
        *each = step{};
        text = take(text, ":,", each->call, sizeof each->call);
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

// Counts a call of the named operation, and comes through interrupt 23h first where a step
// says so: the fault for this call, or null.
const step* fault_now(const char* call, long* calls) {
    ++*calls;
    if (matching(signals, call, *calls) != nullptr) {
        asm volatile("int $0x23" ::: "memory");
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

target_kind inspect(const char* name, file_facts* facts) {
    static long calls = 0;
    return fault_now("inspect", &calls) != nullptr ? target_kind::refused
                                                   : real.inspect(name, facts);
}

int create_new(const char* name, int attempt, char* new_name, std::size_t size,
               file_failure* failure) {
    static long calls = 0;
    if (const step* fault = fault_now("create", &calls)) {
        new_name[0] = '\0';
        *failure = failure_named(fault->detail);
        return -1;
    }
    return real.create_new(name, attempt, new_name, size, failure);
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
        // The new file's name with its extension's "$$" made "$B", as a DOS backup is named.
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

} // namespace

int main(int argc, char** argv) {
    read_environment();
    read_steps("VORLIST_FAULT", &faults);
    read_steps("VORLIST_SIGNAL", &signals);
    const char* size = environment_value("VORLIST_SHORT");
    short_io = static_cast<std::size_t>(number(&size));
    real = platform_handles;
    platform_handles = {open_read, inspect,      create_new,    pass_facts, open_in_place,
                        replace,   rename_file,  remove_file,   read,       write,
                        get_stamp, close_handle, real.same_file};
    return run_vorlist(argc, process_start(argc, argv));
}
