// VORLIST.COM on real DOS kernels, booted from floppy images in QEMU: MS-DOS 4.00, and a
// kernel built on MS-DOS 2 sources that reports 4.00 yet lacks the calls made after 2.0. Each
// test is one boot, whose AUTOEXEC.BAT runs a batch of cases, each in a folder of its own on
// the data floppy (drive B:), and ends QEMU through QEXIT.COM. The programs and what each run
// leaves (standard output, standard error through ERR2.COM, the status through ERRORLEVEL) stand
// on the boot floppy (drive A:), so that a full or write-protected B: holds only the case.
//   real_dos_tests [GoogleTest options]
// The images come from ../shared/dos beside the project; where it is absent, every test is
// skipped.
#include "listing_cases.hpp"
#include "test_support.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kernels = DOS_KERNELS_DIR;
const std::string dos_build = VORLIST_DOS_BUILD;

// A command of mtools or dosfstools, which must not fail.
void disk_tool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string shell_word(const std::string& text) {
    return "'" + text + "'";
}

std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// One run of a program on DOS: in the folder of the data disk's root ("" for the root itself),
// with the variables set for it, and the loader's option ("/40": 40 KB of memory; "/N": no
// 5Bh) or "".
struct dos_run {
    std::string folder;
    std::string command; // "VORLIST.COM T.SRC"
    std::string variables = "";
    std::string memory = "";
};

// What a run left: its status (-1 where the batch never got to write it), standard output and
// standard error.
struct run_result {
    int status;
    std::string out;
    std::string err;
};

// The kernels and how each is booted.
enum class kernel { msdos4, dos2 };

// How the data disk is given to DOS.
enum class data_disk { writable, write_protected };

// A key typed through QEMU's monitor once the batch has printed the marker to the printer port
// and the delay has passed: the batch's lines before its runs and after them, the marker, the
// delay, the key, and whether QEMU must still be running then, as it is while a prompt waits.
struct typed_key {
    std::string before;
    std::string after;
    std::string marker;
    int delay_ms;
    std::string key;
    bool must_wait;
};

// The floppy drive of a 1.44 MB drive: the image, and the drive's options.
std::string floppy(int unit, const fs::path& image, bool read_only) {
    std::string id = unit == 0 ? "fa" : "fb";
    return " -drive if=none,id=" + id + ",format=raw,file=" + shell_word(image.string()) +
           (read_only ? ",readonly=on" : "") + " -device floppy,unit=" + std::to_string(unit) +
           ",drive=" + id + ",drive-type=144";
}

// The monitor's command, sent through its socket.
void tell_monitor(const fs::path& socket_path, const std::string& command) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = socket_path.string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string line = command + "\n";
    EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // The monitor reads the command before the connection goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(fd);
}

// The batch's lines for one run, whose results are named for id in A:\R: its variables set,
// the program run through ERR2.COM (from the folder tools), its status written, and its
// variables taken away again.
std::string batch_lines(const dos_run& run, const std::string& id, const std::string& tools) {
    std::string set;
    std::string unset;
    for (std::size_t at = 0; at < run.variables.size();) {
        std::size_t end = run.variables.find(' ', at);
        end = end == std::string::npos ? run.variables.size() : end;
        std::string assignment = run.variables.substr(at, end - at);
        set += "SET " + assignment + "\n";
        unset += "SET " + assignment.substr(0, assignment.find('=') + 1) + "\n";
        at = end + 1;
    }
    std::string result = "A:\\R\\" + id;
    std::string status_to = ".ST\nGOTO E" + id + "\n";
    return set + tools + "ERR2.COM " + result + ".ERR " + run.memory + " " + tools + run.command +
           " >" + result + ".OUT\nIF ERRORLEVEL 2 GOTO X" + id + "\nIF ERRORLEVEL 1 GOTO O" + id +
           "\nECHO s0>" + result + status_to + ":O" + id + "\nECHO s1>" + result + status_to +
           ":X" + id + "\nECHO s2>" + result + ".ST\n:E" + id + "\n" + unset;
}

class real_dos : public temp_dir_test {
  protected:
    void SetUp() override {
        temp_dir_test::SetUp();
        if (!fs::exists(fs::path(kernels) / "MSDOS4.IMG") ||
            !fs::exists(fs::path(kernels) / "DOS2BETA.IMG")) {
            GTEST_SKIP() << kernels << " is absent: no real DOS kernel to boot (its floppy images "
                         << "stand beside the project, not in it)";
        }
        fs::create_directories("cases");
    }

    // The data disk's folder on the host, whose files (and folders, one level) become B:.
    fs::path folder(const std::string& name) {
        fs::path path = fs::path("cases") / name;
        fs::create_directories(path);
        return path;
    }

    // Boots the kernel with the runs in a batch, the data disk made of the folder "cases",
    // filled as asked: its root directory with this many free slots (-1: as it comes), its space
    // with this many free bytes (-1: as it comes); with the key typed where one is given.
    // Afterwards, "cases" holds the data disk's files again, and results[n] what the n-th run
    // left. False where QEMU did not end by the batch's end in time.
    bool boot(kernel system, const std::vector<dos_run>& runs, std::vector<run_result>* results,
              data_disk disk = data_disk::writable, int root_slots_free = -1, long bytes_free = -1,
              const typed_key* typed = nullptr) {
        bool dos2 = system == kernel::dos2;
        fs::path boot_image = fs::absolute("A.IMG");
        fs::path data_image = fs::absolute("B.IMG");
        fs::copy_file(fs::path(kernels) / (dos2 ? "DOS2BETA.IMG" : "MSDOS4.IMG"), boot_image);
        fs::permissions(boot_image, fs::perms::owner_read | fs::perms::owner_write);
        std::string on_a = " -i " + shell_word(boot_image.string()) + " ";
        // The DOS-2 kernel's shell runs no command named with its drive or folder: there the
        // programs stand in the root of the one drive that it boots from and works on.
        std::string tools = dos2 ? "" : "A:\\T\\";
        std::string drive = dos2 ? "A:" : "B:";
        disk_tool("mmd" + on_a + (dos2 ? "::/R" : "::/T ::/R"));
        std::string tools_folder = dos2 ? " ::/" : " ::/T/";
        for (const char* tool : {"VORLIST.COM", "tests/dos/ERR2.COM", "tests/dos/FAULTY.COM"}) {
            disk_tool("mcopy" + on_a + shell_word((fs::path(dos_build) / tool).string()) +
                      tools_folder);
        }
        disk_tool("mcopy" + on_a + shell_word((fs::path(kernels) / "QEXIT.COM").string()) +
                  tools_folder);
        std::string batch = dos2 ? "ECHO OFF\n" : "@ECHO OFF\n";
        batch += drive + "\n";
        batch += typed != nullptr ? typed->before : "";
        for (std::size_t n = 0; n < runs.size(); ++n) {
            // The DOS-2 kernel's shell reads its batch file again by name for each line, and
            // loses it in another folder: its runs name their sources with the folder instead.
            batch += (dos2 ? "" : "CD \\" + runs[n].folder + "\n") +
                     batch_lines(runs[n], std::to_string(n + 10), tools);
        }
        batch += (typed != nullptr ? typed->after : "") + tools + "QEXIT\n";
        write_file("AUTOEXEC.BAT", with_cr_lf(batch));
        disk_tool("mcopy -o" + on_a + "AUTOEXEC.BAT ::/");
        fs::remove("AUTOEXEC.BAT");
        fs::path disk_folder = fs::absolute("cases");
        if (dos2) {
            put_files(disk_folder, boot_image);
            // Its driver sets the rate of a 720 KB disk, which QEMU matches to the medium.
            fs::resize_file(boot_image, 737280);
        } else {
            disk_tool("mkfs.fat -C " + shell_word(data_image.string()) + " 1440");
            put_files(disk_folder, data_image);
            fill(data_image, root_slots_free, bytes_free);
        }

        fs::path printer = fs::absolute("LPT.TXT");
        fs::path monitor = fs::absolute("MONITOR");
        std::string command =
            "exec timeout -k 5 30 qemu-system-i386 -display none -no-reboot -m 4" +
            floppy(0, boot_image, false) +
            (dos2 ? "" : floppy(1, data_image, disk == data_disk::write_protected)) +
            " -device isa-debug-exit,iobase=0xf4,iosize=0x04 -parallel file:" +
            shell_word(printer.string()) + " -monitor unix:" + shell_word(monitor.string()) +
            ",server,nowait >QEMU.LOG 2>&1";
        pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (typed == nullptr || !type_key(*typed, child, printer, monitor, &status)) {
            waitpid(child, &status, 0);
        }
        // QEXIT's 0 ends QEMU with status 1; timeout's own is 124.
        bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 1;

        if (dos2) {
            fs::resize_file(boot_image, 368640);
        }
        results->clear();
        fs::create_directories("R");
        // An empty folder has nothing to copy, which mcopy reports as a failure.
        [[maybe_unused]] int copied =
            std::system(("mcopy -n" + on_a + "'::/R/*' R/ >/dev/null 2>&1").c_str());
        for (std::size_t n = 0; n < runs.size(); ++n) {
            std::string id = "R/" + std::to_string(n + 10);
            std::string status_text = file_exists(id + ".ST") ? read_file(id + ".ST") : "";
            results->push_back(run_result{
                status_text.size() >= 2 && status_text[0] == 's' ? status_text[1] - '0' : -1,
                file_exists(id + ".OUT") ? read_file(id + ".OUT") : "",
                file_exists(id + ".ERR") ? read_file(id + ".ERR") : ""});
        }
        take_files(dos2 ? boot_image : data_image, disk_folder, dos2);
        return ended;
    }

    // Types the key once the batch has printed its marker and the delay has passed: true
    // where QEMU ended before, its status then in *status.
    static bool type_key(const typed_key& typed, pid_t child, const fs::path& printer,
                         const fs::path& monitor, int* status) {
        for (int waited = 0; waited < 2000; ++waited) {
            if (waitpid(child, status, WNOHANG) == child) {
                ADD_FAILURE() << "QEMU ended before the batch printed " << typed.marker;
                return true;
            }
            if (file_exists(printer.string()) &&
                read_file(printer.string()).find(typed.marker) != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(typed.delay_ms));
                if (typed.must_wait && waitpid(child, status, WNOHANG) == child) {
                    ADD_FAILURE() << "nothing waited for a key after " << typed.marker;
                    return true;
                }
                tell_monitor(monitor, "sendkey " + typed.key);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the batch never printed " << typed.marker;
        return false;
    }

    // The folder's files onto the image, their times as DOS dates in UTC, their folders one
    // level deep; the DOS-2 kernel's own files stay.
    void put_files(const fs::path& from, const fs::path& image) {
        std::string on = " -i " + shell_word(image.string()) + " ";
        for (const auto& entry : fs::directory_iterator(from)) {
            std::string name = "::/" + entry.path().filename().string();
            if (entry.is_directory()) {
                disk_tool("mmd" + on + shell_word(name));
                for (const auto& file : fs::directory_iterator(entry.path())) {
                    disk_tool("TZ=UTC mcopy -m" + on + shell_word(file.path().string()) + " " +
                              shell_word(name + "/" + file.path().filename().string()));
                }
            } else {
                disk_tool("TZ=UTC mcopy -m" + on + shell_word(entry.path().string()) + " " +
                          shell_word(name));
            }
        }
        for (const auto& entry : fs::directory_iterator(from)) {
            if (entry.path().filename().string().rfind("RO", 0) == 0) {
                // A folder whose name begins with RO: its listing is read-only (ATTRIB +R).
                disk_tool("mattrib +r" + on +
                          shell_word("::/" + entry.path().filename().string() + "/T.LST"));
            }
        }
    }

    // The image's root directory filled with empty files to that many free slots of its 224,
    // and its space with one file to that many free bytes.
    void fill(const fs::path& image, int root_slots_free, long bytes_free) {
        std::string on = " -i " + shell_word(image.string()) + " ";
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("cases")) {
            ++entries;
        }
        if (bytes_free >= 0) {
            ASSERT_EQ(std::system(("mdir" + on + "::/ >MDIR.TXT").c_str()), 0);
            std::string listing = read_file("MDIR.TXT");
            fs::remove("MDIR.TXT");
            // The last line: "  1 456 128 bytes free".
            std::string digits;
            for (std::size_t at = listing.rfind("bytes free"); at-- > 0 && listing[at] != '\n';) {
                if (listing[at] >= '0' && listing[at] <= '9') {
                    digits.insert(digits.begin(), listing[at]);
                }
            }
            long space = std::stol(digits);
            write_file(
                "FILLDISK",
                std::string(static_cast<std::size_t>(std::max(0L, space - bytes_free)), 'f'));
            disk_tool("mcopy" + on + "FILLDISK ::/");
            fs::remove("FILLDISK");
            ++entries;
        }
        if (root_slots_free >= 0) {
            fs::create_directories("fillers");
            std::string names;
            for (int n = entries; n < 224 - root_slots_free; ++n) {
                std::string name = "fillers/FILL" + std::to_string(n);
                write_file(name, "");
                names += " " + name;
            }
            if (!names.empty()) {
                disk_tool("mcopy" + on + names + " ::/");
            }
            fs::remove_all("fillers");
        }
    }

    // The image's files back into the folder, the fillers and the DOS-2 kernel's own left out.
    void take_files(const fs::path& image, const fs::path& to, bool dos2) {
        fs::remove_all(to);
        fs::create_directories(to);
        // The cases' folders on the DOS-2 kernel's disk are named Z1, Z2, ...
        std::string from = dos2 ? "'::/Z*'" : "'::/*'";
        [[maybe_unused]] int copied =
            std::system(("mcopy -s -m -n -i " + shell_word(image.string()) + " " + from + " " +
                         shell_word(to.string()) + " >/dev/null 2>&1")
                            .c_str());
        for (const auto& entry : fs::directory_iterator(to)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("FILL", 0) == 0) {
                fs::remove(entry.path());
            }
        }
    }

    // The DOS attributes of the file on the data disk of the last boot, as mattrib shows them:
    // "R" for read-only, "" for none.
    std::string attributes(const std::string& name) {
        [[maybe_unused]] int status =
            std::system(("mattrib -i B.IMG " + shell_word(name) + " >ATTRIB.TXT 2>&1").c_str());
        std::string shown = read_file("ATTRIB.TXT");
        fs::remove("ATTRIB.TXT");
        std::string letters;
        for (char c : shown.substr(0, shown.find(':'))) {
            letters += c == ' ' ? "" : std::string(1, c);
        }
        return letters;
    }

    // fsck.fat's word on the data disk of the last boot: "" where it finds nothing wrong.
    std::string volume_faults() {
        int status = std::system("fsck.fat -n B.IMG >FSCK.TXT 2>&1");
        std::string report = read_file("FSCK.TXT");
        fs::remove("FSCK.TXT");
        return status == 0 ? "" : report;
    }
};

const std::string banner = "list utility for VORL\r\nversion 1.0, 2026, the VORL tool set\r\n";

constexpr std::time_t march_14_1990 = 637406700; // 1990-03-14 09:25:00 UTC

const std::string header = "\r\n"
                           "**************************************************\r\n"
                           "FILE:  T.SRC          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n";

const std::string trailer = "\r\n\x1a";

const std::string old_listing = "the last good listing\r\n\x1a";

// T.SRC of 14 March 1990, 9:25 UTC, in the folder; an old listing beside it where asked.
void write_source(const fs::path& folder, const std::string& source, bool old = false) {
    write_file((folder / "T.SRC").string(), source);
    set_mtime((folder / "T.SRC").string(), march_14_1990);
    if (old) {
        write_file((folder / "T.LST").string(), old_listing);
    }
}

// The host's own listing of the source, made by the host's build in a folder of its own.
std::string host_listing(const std::string& source) {
    fs::path here = fs::absolute("host");
    fs::create_directories(here);
    write_source(here, source);
    std::string command = "cd " + shell_word(here.string()) + " && TZ=UTC " +
                          shell_word(VORLIST_HOST_PATH) + " T.SRC >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string listing = read_file((here / "T.lst").string());
    fs::remove_all(here);
    return listing;
}

void expect_failure(const run_result& result, const std::string& message,
                    const std::string& context) {
    EXPECT_EQ(result.status, 1) << context;
    EXPECT_TRUE(same_bytes(banner + message, result.err)) << context;
    EXPECT_TRUE(same_bytes("", result.out)) << context;
}

// The rows of the end-to-end table, and a line of 1,300 bytes.
std::vector<listing_case> real_dos_cases() {
    const std::string x511(511, 'x');
    const std::string x278(278, 'x');
    std::vector<listing_case> rows(std::begin(listing_cases), std::end(listing_cases));
    rows.push_back({"line_of_1300", x511 + x511 + x278 + "\n",
                    "   1  " + x511 + "   2  " + x511 + "   3  " + x278 + "\r\n", "3"});
    return rows;
}

// Every row in one boot, each in its folder: the listing's bytes as written out here, and as
// the host's build makes them.
TEST_F(real_dos, msdos4_lists_every_case_as_the_host_does) {
    const std::vector<listing_case> cases = real_dos_cases();
    std::vector<dos_run> runs;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        std::string name = "C" + std::to_string(n + 10);
        write_source(folder(name), cases[n].source);
        runs.push_back({name, "VORLIST.COM T.SRC"});
    }
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, runs, &results)) << "QEMU did not end in time";
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const listing_case& row = cases[n];
        fs::path here = fs::path("cases") / runs[n].folder;
        EXPECT_EQ(results[n].status, 0) << row.name;
        std::string listing = read_file((here / "T.LST").string());
        EXPECT_TRUE(same_bytes(header + row.body + trailer, listing)) << row.name;
        EXPECT_TRUE(same_bytes(host_listing(row.source), listing)) << row.name;
        EXPECT_TRUE(same_bytes(std::string(row.count) +
                                   " lines read from T.SRC\r\noutput written to file T.lst\r\n",
                               results[n].out))
            << row.name;
        EXPECT_TRUE(same_bytes(banner, results[n].err)) << row.name;
        EXPECT_TRUE(same_bytes(row.source, read_file((here / "T.SRC").string()))) << row.name;
        EXPECT_EQ(names_in(here), "T.LST T.SRC") << row.name;
    }
}

// The example source, of every kind of line, as the host lists it; and an old listing
// replaced whole.
TEST_F(real_dos, msdos4_lists_the_example_and_replaces_an_old_listing) {
    std::string adder = read_file(EXAMPLE_SOURCE);
    write_source(folder("ADDER"), adder);
    write_source(folder("OLD"), "x\n", true);
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, {{"ADDER", "VORLIST.COM T.SRC"}, {"OLD", "VORLIST.COM T.SRC"}},
                     &results))
        << "QEMU did not end in time";
    EXPECT_EQ(results[0].status, 0);
    EXPECT_TRUE(same_bytes(host_listing(adder), read_file("cases/ADDER/T.LST")));
    EXPECT_EQ(results[1].status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("cases/OLD/T.LST")));
    EXPECT_EQ(names_in("cases/OLD"), "T.LST T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// What refuses the run before anything is written, in one boot: a read-only listing, the
// listing as its own source, a missing source, and too little memory (the loader holding the
// rest); with more memory, the run is done.
TEST_F(real_dos, msdos4_refuses_and_changes_nothing) {
    const std::string source = "abc\ndefgh\n";
    write_source(folder("RONLY"), source, true);
    write_file((folder("SAME") / "T.LST").string(), "keep me\r\n");
    folder("NONE");
    for (const char* name : {"MEM20", "MEM40", "MEM51", "MEM60"}) {
        write_source(folder(name), source, true);
    }
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4,
                     {{"RONLY", "VORLIST.COM T.SRC"},
                      {"SAME", "VORLIST.COM T.LST"},
                      {"NONE", "VORLIST.COM NONE.SRC"},
                      {"MEM20", "VORLIST.COM T.SRC", "", "/20"},
                      {"MEM40", "VORLIST.COM T.SRC", "", "/40"},
                      {"MEM51", "VORLIST.COM T.SRC", "", "/51"},
                      {"MEM60", "VORLIST.COM T.SRC", "", "/60"}},
                     &results))
        << "QEMU did not end in time";
    expect_failure(results[0], "output file open error\r\n", "read-only");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/RONLY/T.LST")));
    EXPECT_EQ(names_in("cases/RONLY"), "T.LST T.SRC");
    EXPECT_NE(attributes("::/RONLY/T.LST").find('R'), std::string::npos) << "still read-only";
    expect_failure(results[1], "output file is input file\r\n", "same file");
    EXPECT_TRUE(same_bytes("keep me\r\n", read_file("cases/SAME/T.LST")));
    EXPECT_EQ(names_in("cases/SAME"), "T.LST");
    expect_failure(results[2], "input  file   error\r\n", "no source");
    EXPECT_EQ(names_in("cases/NONE"), "");
    for (std::size_t n = 3; n < 6; ++n) {
        std::string context = std::to_string(n == 3 ? 20 : n == 4 ? 40 : 51);
        EXPECT_EQ(results[n].status, 1) << context;
        EXPECT_TRUE(same_bytes("not enough memory\r\n", results[n].err)) << context;
        EXPECT_TRUE(same_bytes("", results[n].out)) << context;
        fs::path here = fs::path("cases") / ("MEM" + context);
        EXPECT_TRUE(same_bytes(old_listing, read_file((here / "T.LST").string()))) << context;
        EXPECT_EQ(names_in(here), "T.LST T.SRC") << context;
    }
    EXPECT_EQ(results[6].status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  abc\r\n   2  defgh\r\n" + trailer,
                           read_file("cases/MEM60/T.LST")));
}

// A full disk, for real: two clusters free, and a listing of 24 KB. The write that finds the
// disk full fails the run; the new file goes, and the old listing stays.
TEST_F(real_dos, msdos4_a_full_disk_fails_the_write_and_keeps_the_old_listing) {
    std::string source;
    for (int i = 0; i < 3000; ++i) {
        source += "z\n";
    }
    write_source(folder("OLD"), source, true);
    write_source(folder("NEW"), source);
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, {{"OLD", "VORLIST.COM T.SRC"}, {"NEW", "VORLIST.COM T.SRC"}},
                     &results, data_disk::writable, -1, 1024))
        << "QEMU did not end in time";
    expect_failure(results[0], "output file write error\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/OLD/T.LST")));
    EXPECT_EQ(names_in("cases/OLD"), "T.LST T.SRC");
    expect_failure(results[1], "output file write error\r\n", "no old listing");
    EXPECT_EQ(names_in("cases/NEW"), "T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// No free cluster at all: refused before the source is read, whether an old listing stands or
// not, and nothing changes.
TEST_F(real_dos, msdos4_a_disk_without_a_free_cluster_refuses_and_changes_nothing) {
    write_source(folder("OLD"), "x\n", true);
    write_source(folder("NEW"), "x\n");
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, {{"OLD", "VORLIST.COM T.SRC"}, {"NEW", "VORLIST.COM T.SRC"}},
                     &results, data_disk::writable, -1, 0))
        << "QEMU did not end in time";
    expect_failure(results[0], "output file open error\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/OLD/T.LST")));
    EXPECT_EQ(names_in("cases/OLD"), "T.LST T.SRC");
    expect_failure(results[1], "output file open error\r\n", "no old listing");
    EXPECT_EQ(names_in("cases/NEW"), "T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// A full root directory (224 slots): no new file beside the listing, so the run is refused
// before anything is read, with or without an old listing, and changes nothing.
TEST_F(real_dos, msdos4_a_full_root_directory_refuses_and_changes_nothing) {
    write_source("cases", "x\n", true);
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, {{"", "VORLIST.COM T.SRC"}, {"", "VORLIST.COM U.SRC"}},
                     &results, data_disk::writable, 0))
        << "QEMU did not end in time";
    expect_failure(results[0], "output file open error\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/T.LST")));
    expect_failure(results[1], "input  file   error\r\n", "no source");
    EXPECT_EQ(names_in("cases"), "T.LST T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// A write-protected disk raises DOS's critical error: the program's own handler fails the
// call, so the run reports it as any failure, and no "Abort, Retry, Fail?" waits for a key.
// Nothing can be left on the disk. After the runs, the shell's own write there does wait at
// the prompt, DOS's own handler back, until "f" is typed.
TEST_F(real_dos, msdos4_a_write_protected_disk_fails_without_a_prompt) {
    write_source(folder("OLD"), "x\n", true);
    write_source(folder("NEW"), "x\n");
    std::vector<run_result> results;
    const typed_key fail{"", "ECHO ASK>LPT1\nECHO x>B:\\X.TXT\n", "ASK", 1500, "f", true};
    ASSERT_TRUE(boot(kernel::msdos4, {{"OLD", "VORLIST.COM T.SRC"}, {"NEW", "VORLIST.COM T.SRC"}},
                     &results, data_disk::write_protected, -1, -1, &fail))
        << "QEMU did not end in time: a prompt waits for a key";
    expect_failure(results[0], "output file open error\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/OLD/T.LST")));
    EXPECT_EQ(names_in("cases/OLD"), "T.LST T.SRC");
    expect_failure(results[1], "output file open error\r\n", "no old listing");
    EXPECT_EQ(names_in("cases/NEW"), "T.SRC");
}

// Ctrl-C typed part-way through a long listing: the run ends with status 1, its new file gone
// and the old listing as it was. DOS itself shows "^C" on standard output.
TEST_F(real_dos, msdos4_ctrl_c_part_way_leaves_the_old_listing) {
    std::string source;
    for (int i = 0; i < 16000; ++i) {
        source += "line " + std::to_string(100000 + i) + " of a long source\r\n";
    }
    write_source(folder("LONG"), source, true);
    std::vector<run_result> results;
    // With BREAK ON, DOS looks for Ctrl-C in every call, not only those of the console; 150
    // ms after GO, the listing is on its way.
    const typed_key ctrl_c{"BREAK ON\nECHO GO>LPT1\n", "", "GO", 150, "ctrl-c", false};
    ASSERT_TRUE(boot(kernel::msdos4, {{"LONG", "VORLIST.COM T.SRC"}}, &results, data_disk::writable,
                     -1, -1, &ctrl_c))
        << "QEMU did not end in time: Ctrl-C came outside the run, and the shell asks";
    EXPECT_EQ(results[0].status, 1);
    EXPECT_TRUE(same_bytes(banner, results[0].err));
    EXPECT_TRUE(same_bytes("^C\r\n", results[0].out));
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/LONG/T.LST")));
    EXPECT_EQ(names_in("cases/LONG"), "T.LST T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// Each class of failure through the faulty build, in the real DOS calls around it: the
// message, the status, and nothing left but the source and the old listing.
TEST_F(real_dos, msdos4_each_failure_of_the_faulty_build_keeps_the_old_listing) {
    struct row {
        const char* variables;
        const char* message;
    };
    const row rows[] = {
        {"VORLIST_FAULT=open_read:1", "input  file   error\r\n"},
        {"VORLIST_FAULT=get_stamp:1", "input file error\r\n"},
        {"VORLIST_FAULT=close:1", "input  file error"},
        {"VORLIST_FAULT=open_read:2", "input file open error\r\n"},
        {"VORLIST_FAULT=create:1", "output file open error\r\n"},
        {"VORLIST_FAULT=create:1:no_room", "output file open error\r\n"},
        {"VORLIST_FAULT=write:1", "output file write error\r\n"},
        {"VORLIST_FAULT=read:3 VORLIST_SHORT=7", "input file read error\r\n"},
        {"VORLIST_FAULT=write:2 VORLIST_SHORT=5", "output file write error\r\n"},
        {"VORLIST_FAULT=close:2", "output file write error\r\n"},
        {"VORLIST_FAULT=replace:1", "output file write error\r\n"},
        {"VORLIST_FAULT=rename:2", "output file write error\r\n"},
    };
    const std::string source = "abc\ndefgh\nijklmnop\nqr\n";
    std::vector<dos_run> runs;
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        std::string name = "F" + std::to_string(n + 10);
        write_source(folder(name), source, true);
        runs.push_back({name, "FAULTY.COM T.SRC", rows[n].variables});
    }
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::msdos4, runs, &results)) << "QEMU did not end in time";
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        fs::path here = fs::path("cases") / runs[n].folder;
        expect_failure(results[n], rows[n].message, rows[n].variables);
        EXPECT_TRUE(same_bytes(old_listing, read_file((here / "T.LST").string())))
            << rows[n].variables;
        EXPECT_TRUE(same_bytes(source, read_file((here / "T.SRC").string()))) << rows[n].variables;
        EXPECT_EQ(names_in(here), "T.LST T.SRC") << rows[n].variables;
    }
    EXPECT_EQ(volume_faults(), "");
}

// A DOS that passes over 5Bh, as ERR2.COM /N makes MS-DOS 4.00 do: the call that would make
// the new file is not taken as done, and nothing is made, with or without an old listing.
TEST_F(real_dos, msdos4_without_5bh_is_an_incorrect_dos_version_and_nothing_changes) {
    write_source(folder("OLD"), "x\n", true);
    write_source(folder("NEW"), "x\n");
    std::vector<run_result> results;
    ASSERT_TRUE(boot(
        kernel::msdos4,
        {{"OLD", "VORLIST.COM T.SRC", "", "/N"}, {"NEW", "VORLIST.COM T.SRC", "", "/N"}}, &results))
        << "QEMU did not end in time";
    expect_failure(results[0], "incorrect DOS version\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/OLD/T.LST")));
    EXPECT_EQ(names_in("cases/OLD"), "T.LST T.SRC");
    expect_failure(results[1], "incorrect DOS version\r\n", "no old listing");
    EXPECT_EQ(names_in("cases/NEW"), "T.SRC");
    EXPECT_EQ(volume_faults(), "");
}

// The kernel on MS-DOS 2 sources reports 4.00 but knows neither 60h nor 5Bh: the first call
// that it does not do ends the run before anything is written, with or without an old listing.
TEST_F(real_dos, dos2_kernel_is_an_incorrect_dos_version_and_nothing_changes) {
    write_source(folder("Z1"), "x\n", true);
    write_source(folder("Z2"), "x\n");
    std::vector<run_result> results;
    ASSERT_TRUE(boot(kernel::dos2,
                     {{"", "VORLIST.COM \\Z1\\T.SRC"}, {"", "VORLIST.COM \\Z2\\T.SRC"}}, &results))
        << "QEMU did not end in time";
    expect_failure(results[0], "incorrect DOS version\r\n", "old listing");
    EXPECT_TRUE(same_bytes(old_listing, read_file("cases/Z1/T.LST")));
    EXPECT_EQ(names_in("cases/Z1"), "T.LST T.SRC");
    expect_failure(results[1], "incorrect DOS version\r\n", "no old listing");
    EXPECT_EQ(names_in("cases/Z2"), "T.SRC");
}

} // namespace
