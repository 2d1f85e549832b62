// vorlist with platform failures put in on demand, for the end-to-end tests of the error paths
// that no real file system gives at will: the steps of fault_seam.hpp, from the environment.
//   VORLIST_FAULT=STEP[:CLASS],...  those calls fail
//   VORLIST_SHORT=N       every read and write moves at most N bytes
//   VORLIST_KILL=STEP     that call ends the process at once with SIGKILL, as a power cut or a
//                         build tool's time-out would; a number alone counts writes
//   VORLIST_SIGNAL=STEP:SIG  that call is preceded by the signal SIG (INT, TERM or HUP), as a
//                         user's Ctrl-C or a build tool stopping a job
//   VORLIST_PAUSE=real    the busy replace's pauses take their time; otherwise none
#include "driver.hpp"
#include "fault_seam.hpp"
#include "platform/process.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

void kill_now() {
#if defined(SIGKILL)
    (void)std::raise(SIGKILL);
#else
    std::abort();
#endif
}

void interrupt_now(const char* signal) {
#if defined(SIGHUP)
    (void)std::raise(std::strcmp(signal, "HUP") == 0    ? SIGHUP
                     : std::strcmp(signal, "TERM") == 0 ? SIGTERM
                                                        : SIGINT);
#else
    (void)std::raise(std::strcmp(signal, "TERM") == 0 ? SIGTERM : SIGINT);
#endif
}

} // namespace

int main(int argc, char** argv) {
    install_fault_seam({std::getenv("VORLIST_FAULT"), std::getenv("VORLIST_SHORT"),
                        std::getenv("VORLIST_KILL"), std::getenv("VORLIST_SIGNAL"),
                        std::getenv("VORLIST_PAUSE"), kill_now, interrupt_now});
    return run_vorlist(argc, process_start(argc, argv));
}
