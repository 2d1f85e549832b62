// What only Windows does: the read-only attribute, a listing held open by another program, a
// new listing closed to others while it is written, and the stamp in the system's time zone.
#include "fixture.hpp"
#include "test_support.hpp"

#include <windows.h>

#include <filesystem>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace {

// Windows gives the stamp in the system's time zone (UTC here, as Wine takes it from the TZ it
// starts in), whatever TZ the program's own environment holds.
TEST_F(end_to_end, the_stamp_takes_no_tz_from_the_environment) {
    EXPECT_NE(listing_under_tz("XST-5").find("FILE:  T.SRC          14-MAR-1990   9:25  \r\n"),
              std::string::npos);
}

// A listing with the read-only attribute stays as it is.
TEST_F(end_to_end, a_listing_with_the_read_only_attribute_is_refused_before_anything_is_read) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("T.lst", writable, fs::perm_options::remove);
    run_result result = run({"T.SRC"});
    bool read_only =
        (fs::status("T.lst").permissions() & fs::perms::owner_write) == fs::perms::none;
    fs::permissions("T.lst", writable, fs::perm_options::add);
    expect_failure(result, "output file open error\n");
    EXPECT_TRUE(read_only);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A new file that stands beside T.lst now: its name, or "".
std::string new_file_here() {
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("T.lst.", 0) == 0) {
            return name;
        }
    }
    return "";
}

// Waits up to 30 s for a new file beside T.lst: its name, or "".
std::string wait_for_new_file() {
    for (int wait = 0; wait < 3000; ++wait) {
        std::string name = new_file_here();
        if (!name.empty()) {
            return name;
        }
        Sleep(10);
    }
    return "";
}

// Holds T.lst open as a virus scanner or a search indexer may, so that it can be neither
// renamed nor removed: from now until a new file has stood beside it for the given time. The
// result tells whether the new file still stood when the hold ended, that is, whether the run
// was still waiting to replace the listing.
std::future<bool> hold_listing(unsigned milliseconds) {
    HANDLE file = CreateFileW(L"T.lst", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return std::async(std::launch::async, [file, milliseconds] {
        bool seen = !wait_for_new_file().empty();
        Sleep(milliseconds);
        bool waiting = seen && !new_file_here().empty();
        CloseHandle(file);
        return waiting;
    });
}

TEST_F(end_to_end, a_listing_held_open_for_a_moment_is_replaced_once_let_go) {
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    std::future<bool> hold = hold_listing(300);
    run_result result = run({"T.SRC"});
    EXPECT_TRUE(hold.get()) << "the run did not wait for the hold to end";
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(console(banner), result.err));
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

TEST_F(end_to_end, a_listing_held_open_for_long_stays_as_it_was) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    std::future<bool> hold = hold_listing(2500);
    run_result result = run({"T.SRC"});
    EXPECT_FALSE(hold.get()) << "the run was still waiting after 2.5 s";
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// While it is written, no other program may open the new listing, not even to read it: no
// one sees it before it has the old one's security.
TEST_F(end_to_end, the_new_listing_is_closed_to_others_until_it_is_whole) {
    std::string source;
    for (int i = 0; i < 200000; ++i) {
        source += "z\n";
    }
    write_file("T.SRC", source);
    set_mtime("T.SRC", march_14_1990); // a date text of a known length
    write_file("T.lst", old_listing);
    // Writes of one byte: long enough to look at the new file while it is written.
    std::future<run_result> running =
        std::async(std::launch::async, [] { return run_faulty("", "1"); });
    std::string name = wait_for_new_file();
    ASSERT_FALSE(name.empty()) << "no new file within 30 s";
    HANDLE file = CreateFileW(utf8_path(name).wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) {
        CloseHandle(file);
    }
    run_result result = running.get();
    EXPECT_FALSE(opened) << name;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file("T.lst").size(), 2090155u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A name as Windows reads it, whatever folder it is in: trailing dots and blanks dropped, so
// that the file listed is the one under the name without them, and a DOS device's name (NUL,
// whatever its extension) the device, which is no source (its stamp cannot be read). Only a
// name of the system's own form (\\?\...) is taken as it stands.
TEST_F(end_to_end, a_name_is_read_as_the_system_reads_it) {
    struct row {
        const char* name;
        int status;
        const char* message; // after the banner
        const char* listing; // "" for none
        const char* names;   // in the folder afterwards
    };
    const row rows[] = {
        {"A.SRC.", 0, "", "A.lst", "A.SRC A.lst NUL.A.SRC"},
        {"A.SRC ", 0, "", "A.lst", "A.SRC A.lst NUL.A.SRC"},
        {"A.SRC. .", 0, "", "A.lst", "A.SRC A.lst NUL.A.SRC"},
        {"NUL.A.SRC", 1, "input file error\n", "", "A.SRC NUL.A.SRC"},
    };
    for (const row& each : rows) {
        write_file("A.SRC", "x\n");
        set_mtime("A.SRC", march_14_1990);
        // A file of a device's name, which only a name of the system's own form can make.
        const std::string own_form = "\\\\?\\" + fs::current_path().string() + "\\";
        write_file(own_form + "NUL.A.SRC", "x\n");
        run_result result = run({each.name});
        EXPECT_EQ(result.status, each.status) << each.name;
        EXPECT_TRUE(same_bytes(console(banner + each.message), result.err)) << each.name;
        if (each.listing[0] != '\0') {
            EXPECT_TRUE(same_bytes(listing_of_x(each.name), read_file(each.listing))) << each.name;
            EXPECT_TRUE(same_bytes(console(std::string("1 lines read from ") + each.name +
                                           "\noutput written to file " + each.listing + "\n"),
                                   result.out))
                << each.name;
        }
        EXPECT_EQ(names_here(), each.names) << each.name;
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove(own_form + entry.path().filename().string());
        }
    }
}

} // namespace
