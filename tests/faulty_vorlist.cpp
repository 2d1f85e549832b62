// vorlist with platform failures put in on demand, for the end-to-end tests of the error paths
// that no real file system gives at will. Every call of the file handle table is counted by
// its name (open_read, inspect, create, pass_facts, open_in_place, replace, rename, remove,
// read, write, get_stamp, close, start_writeback); a step names a call and which of its calls,
// CALL:N.
//   VORLIST_FAULT=STEP[:CLASS],...  those calls fail: create and pass_facts with the class
//                         permission, no_room, exists or other (the default); replace as
//                         untouched (the default), busy, or displaced, when the old file is
//                         first set aside under a backup name; start_writeback as a hint
//                         not taken
//   VORLIST_SHORT=N       every read and write moves at most N bytes
//   VORLIST_KILL=STEP     that call ends the process at once with SIGKILL, as a power cut or a
//                         build tool's time-out would; a number alone counts writes
//   VORLIST_SIGNAL=STEP:SIG  that call is preceded by the signal SIG (INT, TERM or HUP), as a
//                         user's Ctrl-C or a build tool stopping a job
#include "driver.hpp"
#include "platform/file_handle.hpp"
#include "platform/process.hpp"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

handle_ops real;

struct step {
    std::string call;
    long at;
    std::string detail; // the class of a fault, the name of a signal
};
std::vector<step> faults;
std::vector<step> kills;
std::vector<step> signals;
std::size_t short_io = 0;

// "call:n:detail,call:n,..." as steps.
std::vector<step> steps_of(const char* variable) {
    std::vector<step> found;
    const char* text = std::getenv(variable);
    std::string rest = text != nullptr ? text : "";
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string one = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        std::size_t colon = one.find(':');
        if (colon == std::string::npos) {
            found.push_back({"write", std::strtol(one.c_str(), nullptr, 10), ""});
            continue;
        }
        std::size_t second = one.find(':', colon + 1);
        found.push_back({one.substr(0, colon), std::strtol(one.c_str() + colon + 1, nullptr, 10),
                         second == std::string::npos ? "" : one.substr(second + 1)});
    }
    return found;
}

const step* matching(const std::vector<step>& steps, const char* call, long count) {
    for (const step& each : steps) {
        if (each.call == call && each.at == count) {
            return &each;
        }
    }
    return nullptr;
}

// Counts a call of the named operation, ends the process or raises a signal where a step says
// so: the fault for this call, or null.
const step* fault_now(const char* call, long* calls) {
    ++*calls;
    if (matching(kills, call, *calls) != nullptr) {
#if defined(SIGKILL)
        (void)std::raise(SIGKILL);
#else
        std::abort();
#endif
    }
    if (const step* signal = matching(signals, call, *calls)) {
#if defined(SIGHUP)
        (void)std::raise(signal->detail == "HUP"    ? SIGHUP
                         : signal->detail == "TERM" ? SIGTERM
                                                    : SIGINT);
#else
        (void)std::raise(signal->detail == "TERM" ? SIGTERM : SIGINT);
#endif
    }
    return matching(faults, call, *calls);
}

file_failure failure_named(const std::string& name) {
    return name == "permission" ? file_failure::permission
           : name == "no_room"  ? file_failure::no_room
           : name == "exists"   ? file_failure::exists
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
    if (fault->detail == "displaced") {
        (void)std::snprintf(backup_name, size, "%s.old", new_name);
        return real.rename(name, backup_name) == 0 ? replace_outcome::displaced
                                                   : replace_outcome::untouched;
    }
    return fault->detail == "busy" ? replace_outcome::busy : replace_outcome::untouched;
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

int main(int argc, char** argv) {
    faults = steps_of("VORLIST_FAULT");
    kills = steps_of("VORLIST_KILL");
    signals = steps_of("VORLIST_SIGNAL");
    if (const char* size = std::getenv("VORLIST_SHORT")) {
        short_io = std::strtoul(size, nullptr, 10);
    }
    real = platform_handles;
    platform_handles = {open_read, inspect,      create_new,     pass_facts,     open_in_place,
                        replace,   rename_file,  remove_file,    read,           write,
                        get_stamp, close_handle, real.same_file, start_writeback};
    return run_vorlist(argc, process_start(argc, argv));
}
