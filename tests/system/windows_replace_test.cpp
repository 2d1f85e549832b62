// vorlist on Windows while other programs hold, open or replace its listing at the same time:
// the new listing closed to every other program until it takes the old one's place, made with
// the old one's access list and attributes, and nothing left beside the listing by runs that
// race one another. Each run is started directly, so that several can run at once.
#include "listing_texts.hpp"
#include "reference_listing.hpp"
#include "test_support.hpp"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string banner = "list utility for VORL\r\nversion 1.0, 2026, the VORL tool set\r\n";

class windows_replace : public temp_dir_test {};

// A run of vorlist, started and not waited for, its standard output and error going to files
// beside the test's directory, so that the directory holds only what vorlist made.
struct started_run {
    PROCESS_INFORMATION process;
    std::string out_file;
    std::string err_file;
};

HANDLE inheritable_file(const std::string& name) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(utf8_path(name).wstring().c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, 0, nullptr);
}

// Started suspended, where asked, to be let go with others at once.
started_run start_vorlist(const std::string& arguments, int number = 0, bool suspended = false) {
    started_run run{};
    std::string beside = fs::current_path().string() + "." + std::to_string(number);
    run.out_file = beside + ".out";
    run.err_file = beside + ".err";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = inheritable_file(run.out_file);
    startup.hStdError = inheritable_file(run.err_file);
    std::wstring command =
        L"\"" + utf8_path(VORLIST_PATH).wstring() + L"\" " + utf8_path(arguments).wstring();
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &run.process);
    EXPECT_NE(started, 0) << "vorlist not started: " << GetLastError();
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    return run;
}

struct run_result {
    DWORD status;
    std::string out;
    std::string err;
};

run_result finish(started_run& run) {
    run_result result{~0u, "", ""};
    if (WaitForSingleObject(run.process.hProcess, 60000) == WAIT_OBJECT_0) {
        (void)GetExitCodeProcess(run.process.hProcess, &result.status);
    }
    CloseHandle(run.process.hProcess);
    CloseHandle(run.process.hThread);
    result.out = read_file(run.out_file);
    result.err = read_file(run.err_file);
    fs::remove(run.out_file);
    fs::remove(run.err_file);
    return result;
}

bool still_running(const started_run& run) {
    return WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT;
}

// The names in the working directory, sorted, with a blank between them.
std::string names_here() {
    return names_in(".");
}

// Waits up to 30 s for a new file beside T.lst: its name, or "".
std::string wait_for_new_file() {
    for (int wait = 0; wait < 3000; ++wait) {
        for (const auto& entry : fs::directory_iterator(".")) {
            std::string name = entry.path().filename().string();
            if (name.rfind("T.lst.", 0) == 0) {
                return name;
            }
        }
        Sleep(10);
    }
    return "";
}

// Holds T.lst open as a virus scanner or a search indexer may, letting no one remove or rename
// it: the run's replace waits, trying again, until the hold ends.
HANDLE hold_listing() {
    HANDLE file = CreateFileW(L"T.lst", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return file;
}

// A file's access list as text, or the error that kept it from being read.
std::string access_list(HANDLE file) {
    PSECURITY_DESCRIPTOR security = nullptr;
    DWORD size = 0;
    (void)GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<char> bytes(size == 0 ? 1 : size);
    security = bytes.data();
    if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, security, size, &size) == 0) {
        return "error " + std::to_string(GetLastError());
    }
    LPWSTR text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) == 0) {
        return "error " + std::to_string(GetLastError());
    }
    std::string narrow = fs::path(text).string();
    LocalFree(text);
    return narrow;
}

// This user's security identifier as text.
std::wstring this_user() {
    HANDLE token = nullptr;
    union {
        TOKEN_USER user;
        char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info{};
    DWORD got = 0;
    LPWSTR text = nullptr;
    std::wstring sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0 &&
        GetTokenInformation(token, TokenUser, &info, sizeof info, &got) != 0 &&
        ConvertSidToStringSidW(info.user.User.Sid, &text) != 0) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::string access_list(const std::string& name) {
    // Reading the security needs no share of the file's data: it opens even a file that lets
    // no one else open it.
    HANDLE file = CreateFileW(utf8_path(name).wstring().c_str(), READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "not opened: " + std::to_string(GetLastError());
    }
    std::string text = access_list(file);
    CloseHandle(file);
    return text;
}

// The ways in which another program may try to get at the new file; each must be refused by
// sharing, every time, while the run holds the file.
struct attempt {
    const char* name;
    DWORD access;
};

const attempt attempts[] = {
    {"read", GENERIC_READ},
    {"write", GENERIC_WRITE},
    {"delete", DELETE},
    {"read_and_write", GENERIC_READ | GENERIC_WRITE},
};

// What another program got, for each way, in tries over the given time: "" where every one
// was refused by sharing; else what went otherwise.
std::string try_to_open(const std::string& name, unsigned milliseconds) {
    std::wstring wide = utf8_path(name).wstring();
    std::string got;
    for (unsigned waited = 0; waited < milliseconds; waited += 20) {
        for (const attempt& each : attempts) {
            HANDLE file = CreateFileW(wide.c_str(), each.access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD error = GetLastError();
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                got += std::string(each.name) + " opened; ";
            } else if (error != ERROR_SHARING_VIOLATION) {
                got += std::string(each.name) + " failed with " + std::to_string(error) + "; ";
            }
        }
        if (DeleteFileW(wide.c_str()) != 0) {
            got += "deleted; ";
        }
        if (MoveFileExW(wide.c_str(), L"stolen", 0) != 0) {
            got += "renamed; ";
        }
        Sleep(20);
    }
    return got;
}

TEST_F(windows_replace, the_new_listing_opens_to_no_one_while_the_replace_waits) {
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    HANDLE hold = hold_listing();
    started_run run = start_vorlist("T.SRC");
    std::string name = wait_for_new_file();
    ASSERT_FALSE(name.empty()) << "no new file within 30 s";
    // Written by now (one line), and waiting for the hold to end.
    Sleep(100);
    std::string got = try_to_open(name, 500);
    bool waiting = still_running(run);
    std::string old_bytes = read_file("T.lst");
    CloseHandle(hold);
    run_result result = finish(run);
    EXPECT_EQ(got, "") << name;
    EXPECT_TRUE(waiting) << "the run did not wait for the hold to end";
    EXPECT_TRUE(same_bytes(old_listing, old_bytes));
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(same_bytes(banner, result.err));
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// The new file has the old one's access list from the moment it is made, not the folder's
// default; the hidden attribute (kept here, as Wine keeps it) comes along too.
TEST_F(windows_replace, the_new_listing_has_the_old_ones_access_list_from_its_making) {
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    // Access for this user and the system alone, kept from the folder's.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    std::wstring list = L"D:P(A;;FA;;;SY)(A;;FA;;;" + this_user() + L")";
    ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1,
                                                                   &wanted, nullptr),
              0);
    HANDLE old_file =
        CreateFileW(L"T.lst", READ_CONTROL | WRITE_DAC, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(old_file, INVALID_HANDLE_VALUE);
    (void)SetKernelObjectSecurity(old_file, DACL_SECURITY_INFORMATION, wanted);
    LocalFree(wanted);
    std::string before = access_list(old_file);
    CloseHandle(old_file);
    ASSERT_NE(SetFileAttributesW(L"T.lst", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    std::string folder_default = access_list(".");

    HANDLE hold = hold_listing();
    started_run run = start_vorlist("T.SRC");
    std::string name = wait_for_new_file();
    ASSERT_FALSE(name.empty()) << "no new file within 30 s";
    std::string while_waiting = access_list(name);
    DWORD attributes_while_waiting = GetFileAttributesW(utf8_path(name).wstring().c_str());
    CloseHandle(hold);
    run_result result = finish(run);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(while_waiting, before) << "the folder's: " << folder_default;
    EXPECT_EQ(access_list("T.lst"), before);
    EXPECT_NE(attributes_while_waiting & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(GetFileAttributesW(L"T.lst") & FILE_ATTRIBUTE_HIDDEN, 0u);
    (void)SetFileAttributesW(L"T.lst", FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// Six runs on one listing at once, ten rounds: whichever run's listing stands, it is whole, and
// no run leaves its new file or the old listing beside it. A run that loses the race may fail,
// and says so as a refused listing or a failed replace does.
TEST_F(windows_replace, runs_at_the_same_time_leave_one_whole_listing_and_nothing_beside_it) {
    // Lines few enough that the runs' replaces come close together.
    std::string source;
    std::string listing = header;
    for (int line = 1; line <= 300; ++line) {
        source += "racing\n";
        char numbered[32];
        (void)std::snprintf(numbered, sizeof numbered, "%4d  racing\r\n", line);
        listing += numbered;
    }
    listing += trailer;
    write_file("T.SRC", source);
    set_mtime("T.SRC", march_14_1990);
    const std::string report = "300 lines read from T.SRC\r\noutput written to file T.lst\r\n";
    int failed = 0;
    for (int round = 1; round <= 10; ++round) {
        write_file("T.lst", old_listing);
        std::vector<started_run> runs;
        for (int number = 0; number < 6; ++number) {
            runs.push_back(start_vorlist("T.SRC", number, true));
        }
        for (started_run& run : runs) {
            (void)ResumeThread(run.process.hThread);
        }
        for (started_run& run : runs) {
            run_result result = finish(run);
            if (result.status == 0) {
                EXPECT_TRUE(same_bytes(banner, result.err)) << "round " << round;
                EXPECT_TRUE(same_bytes(report, result.out)) << "round " << round;
            } else {
                ++failed;
                // Refused while nothing had changed, or its replace given up.
                EXPECT_EQ(result.status, 1u) << "round " << round;
                EXPECT_TRUE(result.err == banner + "output file open error\r\n" ||
                            result.err == banner + "output file write error\r\n")
                    << "round " << round << ": " << result.err;
            }
        }
        EXPECT_EQ(names_here(), "T.SRC T.lst") << "round " << round;
        EXPECT_TRUE(same_bytes(listing, read_file("T.lst"))) << "round " << round;
        for (const auto& entry : fs::directory_iterator(".")) {
            if (entry.path().filename() != "T.SRC") {
                fs::remove(entry.path());
            }
        }
    }
    std::printf("runs that lost the race: %d of 60\n", failed);
}

// A listing of two names is written in place. Runs of two sources that list to it, three of
// each at once, a few rounds: each waits its turn (LockFileEx), and the listing is always one
// run's whole listing.
TEST_F(windows_replace, runs_writing_one_listing_in_place_take_turns) {
    // Two sources of lines all alike, of the same listing name, and their listings.
    struct alike {
        const char* name;
        const char* line;
        int count;
    };
    std::vector<std::string> whole;
    for (const alike& each : {alike{"X.SRC", "source text of the listing\n", 400000},
                              alike{"X.ASM", "asm\n", 300000}}) {
        std::string text = write_lines(each.name, each.line, each.count, march_14_1990);
        whole.push_back(reference_listing(text, each.name, "14-MAR-1990   9:25"));
    }
    write_file("X.lst", old_listing);
    ASSERT_NE(CreateHardLinkW(L"other", L"X.lst", nullptr), 0) << GetLastError();
    for (int round = 1; round <= 3; ++round) {
        std::vector<started_run> runs;
        for (int number = 0; number < 6; ++number) {
            runs.push_back(start_vorlist(number % 2 == 0 ? "X.SRC" : "X.ASM", number, true));
        }
        for (started_run& run : runs) {
            (void)ResumeThread(run.process.hThread);
        }
        for (started_run& run : runs) {
            run_result result = finish(run);
            EXPECT_EQ(result.status, 0u) << "round " << round << ": " << result.err;
        }
        std::string listing = read_file("X.lst");
        EXPECT_TRUE(listing == whole[0] || listing == whole[1])
            << "round " << round << ": " << listing.size() << " bytes";
        EXPECT_TRUE(same_bytes(listing, read_file("other"))) << "round " << round;
        EXPECT_EQ(names_here(), "X.ASM X.SRC X.lst other") << "round " << round;
    }
}

} // namespace
