// The process on Windows. Its own arguments: the system keeps them in UTF-16, and the narrow
// argv holds only what the local code page can spell, so they are taken again from the wide
// command line and turned into UTF-8, which the file handles turn back. An interruption by
// Ctrl-C, Ctrl-Break or the console's closing runs the cleanup, then ends the process as the
// system's own handler would.
#include "platform/process.hpp"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdlib>

namespace {

void (*cleanup_in_force)() = nullptr;
// Held by the run while it changes what the cleanup would remove; the handler takes it, and so
// waits until a hold ends, and never lets it go.
SRWLOCK held = SRWLOCK_INIT;
// Set by the handler before it waits: the run, once it lets interruptions through, goes no
// further.
std::atomic<bool> interrupting{false};

// The system calls this on a thread of its own while the run goes on, which may still write
// the new file: that file is open to deletion, and goes once the process has ended.
BOOL WINAPI interrupted(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    interrupting = true;
    AcquireSRWLockExclusive(&held);
    if (cleanup_in_force != nullptr) {
        cleanup_in_force();
    }
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace

char** process_start(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        return argv;
    }
    // Kept for the life of the process, like argv itself; only the wide list is let go.
    auto** utf8 =
        static_cast<char**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
    bool whole = utf8 != nullptr;
    for (int i = 0; whole && i < count; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        utf8[i] =
            size > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size))) : nullptr;
        whole = utf8[i] != nullptr &&
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, nullptr, nullptr) != 0;
    }
    LocalFree(wide);
    if (whole) {
        return utf8;
    }
    // What was made before a name failed goes; the entries not reached are still null.
    for (int i = 0; utf8 != nullptr && i < count; ++i) {
        std::free(utf8[i]);
    }
    std::free(utf8);
    return argv;
}

void process_on_interrupt(void (*cleanup)()) {
    cleanup_in_force = cleanup;
    // A process started to ignore Ctrl-C still does: the system calls no handler for it then.
    (void)SetConsoleCtrlHandler(interrupted, TRUE);
}

void process_hold_interrupts(bool hold) {
    if (hold) {
        AcquireSRWLockExclusive(&held);
    } else {
        ReleaseSRWLockExclusive(&held);
        // An interruption that came meanwhile ends the process now, from the handler's thread.
        while (interrupting) {
            Sleep(INFINITE);
        }
    }
}

namespace {

void windows_pause(unsigned milliseconds) {
    Sleep(milliseconds);
}

} // namespace

void (*platform_pause)(unsigned milliseconds) = windows_pause;

// "?" stands in no file name here, so "/?" can only be a question.
const char* help_switch() {
    return "/?";
}

const char* path_separators() {
    return "/\\:";
}

// Every call that the run makes is there.
void process_on_missing_call(void (*)()) {}
