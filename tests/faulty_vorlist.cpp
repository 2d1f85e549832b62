// vorlist with platform failures put in on demand, for the end-to-end tests of the error paths
// that no real file system gives at will.
//   VORLIST_FAULT=CALL:N  the N-th call of CALL fails (CALL: open_read, create, replace, read,
//                         write, get_stamp, close)
//   VORLIST_SHORT=N       every read and write moves at most N bytes
//   VORLIST_KILL=N        the N-th write ends the process at once with SIGKILL, as a power cut
//                         or a build tool's time-out would
#include "driver.hpp"
#include "platform/file_handle.hpp"
#include "platform/process.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

handle_ops real;
std::string fault_call;
long fault_at = 0;
std::size_t short_io = 0;
long kill_at = 0;

// Counts a call of the named operation: true if this is the one to fail.
bool fails_now(const char* call, long* calls) {
    ++*calls;
    return fault_call == call && *calls == fault_at;
}

std::size_t shortened(std::size_t size) {
    return short_io != 0 && size > short_io ? short_io : size;
}

int open_read(const char* name) {
    static long calls = 0;
    return fails_now("open_read", &calls) ? -1 : real.open_read(name);
}

int create(const char* name, char* temp_name, std::size_t size) {
    static long calls = 0;
    return fails_now("create", &calls) ? -1 : real.create(name, temp_name, size);
}

int replace(const char* temp_name, const char* name) {
    static long calls = 0;
    return fails_now("replace", &calls) ? 1 : real.replace(temp_name, name);
}

long read(int handle, char* buffer, std::size_t size) {
    static long calls = 0;
    return fails_now("read", &calls) ? -1 : real.read(handle, buffer, shortened(size));
}

long write(int handle, const char* bytes, std::size_t size) {
    static long calls = 0;
    if (kill_at != 0 && calls + 1 == kill_at) {
#if defined(SIGKILL)
        (void)std::raise(SIGKILL);
#else
        std::abort();
#endif
    }
    return fails_now("write", &calls) ? -1 : real.write(handle, bytes, shortened(size));
}

int get_stamp(int handle, dos_stamp* stamp) {
    static long calls = 0;
    return fails_now("get_stamp", &calls) ? 1 : real.get_stamp(handle, stamp);
}

int close_handle(int handle) {
    static long calls = 0;
    bool fail = fails_now("close", &calls);
    int result = real.close(handle);
    return fail ? 1 : result;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* fault = std::getenv("VORLIST_FAULT")) {
        const char* colon = std::strchr(fault, ':');
        if (colon != nullptr) {
            fault_call.assign(fault, colon);
            fault_at = std::strtol(colon + 1, nullptr, 10);
        }
    }
    if (const char* size = std::getenv("VORLIST_SHORT")) {
        short_io = std::strtoul(size, nullptr, 10);
    }
    if (const char* write = std::getenv("VORLIST_KILL")) {
        kill_at = std::strtol(write, nullptr, 10);
    }
    real = platform_handles;
    platform_handles.open_read = open_read;
    platform_handles.create = create;
    platform_handles.replace = replace;
    platform_handles.read = read;
    platform_handles.write = write;
    platform_handles.get_stamp = get_stamp;
    platform_handles.close = close_handle;
    return run_vorlist(argc, process_start(argc, argv));
}
