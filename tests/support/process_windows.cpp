// Programs started by CreateProcessW, the command line quoted as CommandLineToArgvW and the C
// runtime split it, in UTF-16 so that names beyond ASCII arrive whole.
#include "process.hpp"

#include "test_support.hpp"

#include <windows.h>

namespace {

// One argument as the Windows rules read it back: quoted where it is empty or holds a blank,
// a tab or a quote; backslashes doubled only before a quote, which they would otherwise escape.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        text += c;
        backslashes = 0;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

// The file made or emptied for the child to inherit, or the test's own handle for "".
HANDLE output_file(const std::string& name, DWORD standard) {
    if (name.empty()) {
        return GetStdHandle(standard);
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(utf8_path(name).wstring().c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int run_program(const std::vector<std::string>& argv, const child_setup& setup) {
    std::wstring command_line;
    for (const std::string& argument : argv) {
        command_line += (command_line.empty() ? L"" : L" ") + quoted(utf8_path(argument).wstring());
    }
    HANDLE out = output_file(setup.out, STD_OUTPUT_HANDLE);
    bool one_file = !setup.err.empty() && setup.err == setup.out;
    HANDLE err = one_file ? out : output_file(setup.err, STD_ERROR_HANDLE);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                   CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &start, &process);
    // The child has its own copies of the files now.
    if (!setup.out.empty() && out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
    }
    if (!setup.err.empty() && !one_file && err != INVALID_HANDLE_VALUE) {
        CloseHandle(err);
    }
    if (!started) {
        return -1;
    }
    DWORD status = 0;
    bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(status) : -1;
}
