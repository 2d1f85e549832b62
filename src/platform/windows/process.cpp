// The process's own arguments on Windows: the system keeps them in UTF-16, and the narrow
// argv holds only what the local code page can spell, so they are taken again from the wide
// command line and turned into UTF-8, which the file handles turn back.
#include "platform/process.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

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
    return whole ? utf8 : argv;
}

// "?" stands in no file name here, so "/?" can only be a question.
const char* help_switch() {
    return "/?";
}
