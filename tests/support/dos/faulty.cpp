// FAULTY.COM: VORLIST.COM with platform failures put in on demand, for the end-to-end tests in
// DOSBox of the error paths that no real disk gives at will. The steps are those of the host's
// faulty build (see fault_seam.hpp), read from the DOS environment: VORLIST_FAULT,
// VORLIST_SHORT, VORLIST_PAUSE, and VORLIST_SIGNAL, whose interruption is interrupt 23h, as DOS
// calls it for a Ctrl-C. A DOS program cannot be killed as a power cut would: there is no
// VORLIST_KILL. The DOS replace renames and removes through the table, so that rename and remove
// steps reach it.
#include "driver.hpp"
#include "fault_seam.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <cstring>

namespace {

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

void ctrl_c(const char*) {
    asm volatile("int $0x23" ::: "memory");
}

} // namespace

int main(int argc, char** argv) {
    read_environment();
    install_fault_seam({environment_value("VORLIST_FAULT"), environment_value("VORLIST_SHORT"), "",
                        environment_value("VORLIST_SIGNAL"), environment_value("VORLIST_PAUSE"),
                        nullptr, ctrl_c});
    return run_vorlist(argc, process_start(argc, argv));
}
