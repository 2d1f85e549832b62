// VORLIST.COM on real DOS kernels, booted from floppy images in QEMU: MS-DOS 4.00, and a
// kernel built on MS-DOS 2 sources that reports 4.00 yet lacks the calls made after 2.0. Each
// test is one boot, whose AUTOEXEC.BAT runs a batch of cases, each in a folder of its own on
// the data floppy (drive B:), and ends QEMU through QEXIT.COM. The programs and what each run
// leaves (standard output, standard error through ERR2.COM, the status through ERRORLEVEL) stand
// on the boot floppy (drive A:), so that a full or write-protected B: holds only the case.
//   real_dos_tests [GoogleTest options]
// The images come from ../shared/dos beside the project; where it is absent, every test is
// skipped.
#include "cr_lf.hpp"
#include "listing_cases.hpp"
#include "listing_texts.hpp"
#include "test_support.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kernels = DOS_KERNELS_DIR;
const std::string dos_build = VORLIST_DOS_BUILD;

// A command of mtools or dosfstools, which must not fail.
void disk_tool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

void sleep_ms(long milliseconds) {
    timespec wait{milliseconds / 1000, milliseconds % 1000 * 1000000L};
    (void)nanosleep(&wait, nullptr);
}

std::string shell_word(const std::string& text) {
    return "'" + text + "'";
}

// One run of a program on DOS: in the folder of the data disk's root ("" for the root itself),
// with the variables set for it, and the loader's option ("/40": 40 KB of memory; "/N": no
// 5Bh) or "". On hard disks, the folder is given whole, with its drive ("C:\\W"), and the
// batch's lines before the run and standard output on the screen may be asked for.
struct dos_run {
    std::string folder;
    std::string command; // "VORLIST.COM T.SRC"
    std::string variables = "";
    std::string memory = "";
    std::string before = "";
    bool output_on_screen = false;
};

// What a run left: its status (-1 where the batch never got to write it), standard output and
// standard error.
struct run_result {
    int status;
    std::string out;
    std::string err;
};

// The kernels and how each is booted.
enum class kernel { msdos4, dos2, freedos };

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
    sleep_ms(200);
    close(fd);
}

// The batch's lines for one run, whose results are named for id in the folder results (A:\R):
// its variables set, the program run through ERR2.COM (from the folder tools), its status
// written, and its variables taken away again.
std::string batch_lines(const dos_run& run, const std::string& id, const std::string& tools,
                        const std::string& results = "A:\\R\\") {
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
    std::string result = results + id;
    std::string status_to = ".ST\nGOTO E" + id + "\n";
    return set + run.before + tools + "ERR2.COM " + result + ".ERR " + run.memory + " " + tools +
           run.command + (run.output_on_screen ? "" : " >" + result + ".OUT") +
           "\nIF ERRORLEVEL 2 GOTO X" + id + "\nIF ERRORLEVEL 1 GOTO O" + id + "\nECHO s0>" +
           result + status_to + ":O" + id + "\nECHO s1>" + result + status_to + ":X" + id +
           "\nECHO s2>" + result + ".ST\n:E" + id + "\n" + unset;
}

// Starts QEMU headless with the drives' options, the printer port written to printer and the
// monitor at its socket, ended by timeout after the seconds: the process id of the child.
pid_t start_qemu(int seconds, const std::string& drives, const fs::path& printer,
                 const fs::path& monitor) {
    std::string command = "exec timeout -k 5 " + std::to_string(seconds) +
                          " qemu-system-i386 -display none -no-reboot -m 4" + drives +
                          " -device isa-debug-exit,iobase=0xf4,iosize=0x04 -parallel file:" +
                          shell_word(printer.string()) +
                          " -monitor unix:" + shell_word(monitor.string()) +
                          ",server,nowait >QEMU.LOG 2>&1";
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The image's space (mtools' option on: " -i IMG ") filled with one file to that many free
// bytes.
void fill_space(const std::string& on, long bytes_free) {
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
    write_file("FILLDISK",
               std::string(static_cast<std::size_t>(std::max(0L, space - bytes_free)), 'f'));
    disk_tool("mcopy" + on + "FILLDISK ::/");
    fs::remove("FILLDISK");
}

// The DOS attributes of the file on the image, as mattrib shows them: "ASH" for archive,
// system and hidden, "R" for read-only, "" for none.
std::string attributes_on(const std::string& on, const std::string& name) {
    [[maybe_unused]] int status =
        std::system(("mattrib" + on + shell_word(name) + " >ATTRIB.TXT 2>&1").c_str());
    std::string shown = read_file("ATTRIB.TXT");
    fs::remove("ATTRIB.TXT");
    std::string letters;
    for (char c : shown.substr(0, shown.find(':'))) {
        letters += c == ' ' ? "" : std::string(1, c);
    }
    return letters;
}

// fsck.fat's word on the volume in the file: "" where it finds nothing wrong.
std::string fsck_faults(const std::string& volume) {
    int status = std::system(("fsck.fat -n " + shell_word(volume) + " >FSCK.TXT 2>&1").c_str());
    std::string report = read_file("FSCK.TXT");
    fs::remove("FSCK.TXT");
    return status == 0 ? "" : report;
}

// What each of count runs left in the image's folder R, copied to the folder R here: the
// runs' results are named for 10, 11, ...
std::vector<run_result> read_results(const std::string& on, std::size_t count) {
    fs::create_directories("R");
    // An empty folder has nothing to copy, which mcopy reports as a failure.
    [[maybe_unused]] int copied =
        std::system(("mcopy -n" + on + "'::/R/*' R/ >/dev/null 2>&1").c_str());
    std::vector<run_result> results;
    for (std::size_t n = 0; n < count; ++n) {
        std::string id = "R/" + std::to_string(n + 10);
        std::string status_text = file_exists(id + ".ST") ? read_file(id + ".ST") : "";
        results.push_back(
            run_result{status_text.size() >= 2 && status_text[0] == 's' ? status_text[1] - '0' : -1,
                       file_exists(id + ".OUT") ? read_file(id + ".OUT") : "",
                       file_exists(id + ".ERR") ? read_file(id + ".ERR") : ""});
    }
    return results;
}

// Types the key once the batch has printed its marker and the delay has passed: true
// where QEMU ended before, its status then in *status.
bool type_key(const typed_key& typed, pid_t child, const fs::path& printer, const fs::path& monitor,
              int* status) {
    for (int waited = 0; waited < 2000; ++waited) {
        if (waitpid(child, status, WNOHANG) == child) {
            ADD_FAILURE() << "QEMU ended before the batch printed " << typed.marker;
            return true;
        }
        if (file_exists(printer.string()) &&
            read_file(printer.string()).find(typed.marker) != std::string::npos) {
            sleep_ms(typed.delay_ms);
            if (typed.must_wait && waitpid(child, status, WNOHANG) == child) {
                ADD_FAILURE() << "nothing waited for a key after " << typed.marker;
                return true;
            }
            tell_monitor(monitor, "sendkey " + typed.key);
            return false;
        }
        sleep_ms(10);
    }
    ADD_FAILURE() << "the batch never printed " << typed.marker;
    return false;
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
        pid_t child =
            start_qemu(30,
                       floppy(0, boot_image, false) +
                           (dos2 ? "" : floppy(1, data_image, disk == data_disk::write_protected)),
                       printer, monitor);
        int status = 0;
        if (typed == nullptr || !type_key(*typed, child, printer, monitor, &status)) {
            waitpid(child, &status, 0);
        }
        // QEXIT's 0 ends QEMU with status 1; timeout's own is 124.
        bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 1;

        if (dos2) {
            fs::resize_file(boot_image, 368640);
        }
        *results = read_results(on_a, runs.size());
        take_files(dos2 ? boot_image : data_image, disk_folder, dos2);
        return ended;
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
            fill_space(on, bytes_free);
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
    std::string attributes(const std::string& name) { return attributes_on(" -i B.IMG ", name); }

    // fsck.fat's word on the data disk of the last boot: "" where it finds nothing wrong.
    std::string volume_faults() { return fsck_faults("B.IMG"); }
};

const std::string banner = "list utility for VORL\r\nversion 1.0, 2026, the VORL tool set\r\n";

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
        {"VORLIST_FAULT=create:1:disk_full", "output file open error\r\n"},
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

// FreeDOS beside MS-DOS 4.00, and hard disks. Each machine of the table boots once for each
// test: FreeDOS from its floppy with its hard disks as data disks, FreeDOS from a FAT16 and
// from a FAT32 hard disk that also holds the cases, and MS-DOS 4.00 from its floppy with FAT16
// hard disks (it reads no FAT32, and no more than two hard disks). C: holds the cases; D: is a
// second data disk, full, failing or slow where the test asks. The programs and the results
// stand on the boot disk, A: or C:.

// How the kernel boots: from its floppy, or (FreeDOS) from the first hard disk.
enum class boot_from { floppy, hard_disk };

struct machine {
    const char* name;
    kernel system;
    boot_from from;
    int fat; // the hard disks' FAT, 16 or 32
};

const machine machines[] = {
    {"freedos_floppy", kernel::freedos, boot_from::floppy, 32},
    {"freedos_fat16", kernel::freedos, boot_from::hard_disk, 16},
    {"freedos_fat32", kernel::freedos, boot_from::hard_disk, 32},
    {"msdos4_fat16", kernel::msdos4, boot_from::floppy, 16},
};

// A machine by its name, in GoogleTest's messages.
void PrintTo(const machine& shown, std::ostream* out) {
    *out << shown.name;
}

// mkhd.py's partition starts at sector 63.
const std::string partition = "@@32256";
constexpr long partition_sector = 63;

// The second hard disk, as the test needs it: filled to this many free bytes (-1: as it comes);
// failing (QEMU's blkdebug) with EIO at every read or write ("read_aio", "write_aio") that
// touches one of the sectors; its bytes moved at most this many a second (0: at full speed).
struct second_disk {
    long bytes_free = -1;
    std::string failing = "";
    std::vector<long> failing_sectors = {};
    long bytes_a_second = 0;
};

// Ctrl-C typed through the monitor once the batch has printed each marker to the printer port,
// after its delay in milliseconds, one after the other.
using typed_ctrl_c = std::vector<std::pair<std::string, int>>;

// The image's files, through mtools, at any depth.
std::string mtools_on(const fs::path& image) {
    return " -i " + shell_word(image.string() + partition) + " ";
}

class real_dos_disks : public temp_dir_test, public ::testing::WithParamInterface<machine> {
  protected:
    void SetUp() override {
        temp_dir_test::SetUp();
        for (const char* needed : {"FREEDOS.IMG", "MSDOS4.IMG", "mkhd.py", "FD-mbr.bin",
                                   "FD-fat16.bin", "FD-fat32lba.bin", "QEXIT.COM"}) {
            if (!fs::exists(fs::path(kernels) / needed)) {
                GTEST_SKIP() << kernels << "/" << needed << " is absent: no real DOS kernel "
                             << "to boot from hard disks (the images stand beside the project, "
                             << "not in it)";
            }
        }
        fs::create_directories("C");
        fs::create_directories("D");
    }

    // The folder on the host, under "C" or "D", whose files go onto that hard disk.
    static fs::path folder(const std::string& path) {
        fs::create_directories(path);
        return path;
    }

    static void make_disk(const fs::path& image, int size_mb, int fat, bool bootable) {
        disk_tool("python3 " + shell_word((fs::path(kernels) / "mkhd.py").string()) + " " +
                  shell_word(image.string()) + " " + std::to_string(size_mb) + " " +
                  std::to_string(fat) + (bootable ? " freedos" : " none"));
    }

    // The folder's files and folders onto the image, at any depth, their times as DOS dates in
    // UTC.
    static void put_tree(const fs::path& from, const fs::path& image, const std::string& to) {
        for (const auto& entry : fs::directory_iterator(from)) {
            std::string name = to + entry.path().filename().string();
            if (entry.is_directory()) {
                disk_tool("mmd" + mtools_on(image) + shell_word(name));
                put_tree(entry.path(), image, name + "/");
            } else {
                disk_tool("TZ=UTC mcopy -m" + mtools_on(image) + shell_word(entry.path().string()) +
                          " " + shell_word(name));
            }
        }
    }

    // A file from the image, "" where it is not there.
    static std::string disk_file(const fs::path& image, const std::string& name) {
        fs::remove("TAKEN");
        [[maybe_unused]] int status = std::system(
            ("mcopy -n" + mtools_on(image) + shell_word(name) + " TAKEN >/dev/null 2>&1").c_str());
        std::string bytes = file_exists("TAKEN") ? read_file("TAKEN") : "";
        fs::remove("TAKEN");
        return bytes;
    }

    // The names in the image's folder, hidden ones too, sorted and parted by blanks.
    static std::string disk_names(const fs::path& image, const std::string& folder) {
        [[maybe_unused]] int status = std::system(
            ("mdir -a -b" + mtools_on(image) + shell_word(folder + "/") + " >NAMES 2>/dev/null")
                .c_str());
        std::string listed = read_file("NAMES");
        fs::remove("NAMES");
        std::vector<std::string> names;
        for (std::size_t at = 0; at < listed.size();) {
            std::size_t end = listed.find('\n', at);
            end = end == std::string::npos ? listed.size() : end;
            std::string line = listed.substr(at, end - at);
            names.push_back(line.substr(line.rfind('/') + 1));
            at = end + 1;
        }
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names) {
            joined += (joined.empty() ? "" : " ") + name;
        }
        return joined;
    }

    // The file's DOS attributes as mattrib shows them: "ASH" for archive, system and hidden.
    static std::string disk_attributes(const fs::path& image, const std::string& name) {
        return attributes_on(mtools_on(image), name);
    }

    // fsck.fat's word on the image's volume: "" where it finds nothing wrong.
    static std::string disk_faults(const fs::path& image) {
        disk_tool("dd if=" + shell_word(image.string()) +
                  " of=VOLUME bs=512 skip=" + std::to_string(partition_sector));
        std::string faults = fsck_faults("VOLUME");
        fs::remove("VOLUME");
        return faults;
    }

    // The byte offset of text on the image, -1 where it is not there.
    static long offset_of(const fs::path& image, const std::string& text) {
        std::string bytes = read_file(image.string());
        std::size_t at = bytes.find(text);
        return at == std::string::npos ? -1 : static_cast<long>(at);
    }

    // Makes D: of the folder "D" as asked; the files go on in the same order every time, so
    // that two disks made alike are alike.
    void make_second(const second_disk& second) {
        const machine& m = GetParam();
        make_disk("D.IMG", 40, m.fat, false);
        put_tree("D", "D.IMG", "::/");
        if (second.bytes_free >= 0) {
            fill_space(mtools_on("D.IMG"), second.bytes_free);
        }
    }

    // Boots the machine with the runs in a batch, then the lines after them, with C: made of
    // the folder "C" and D: of "D" as asked, the command prepare run on them (mattrib), and
    // Ctrl-C typed where asked. results[n] is what
    // the n-th run left. False where QEMU did not end by the batch's end in time.
    bool boot(const std::vector<dos_run>& runs, std::vector<run_result>* results,
              const std::string& after = "", const second_disk& second = {},
              const typed_ctrl_c& keys = {}, const std::string& prepare = "") {
        const machine& m = GetParam();
        bool from_disk = m.from == boot_from::hard_disk;
        fs::path boot_image = fs::absolute(from_disk ? "C.IMG" : "A.IMG");
        make_disk("C.IMG", 64, m.fat, from_disk);
        if (!from_disk) {
            fs::copy_file(fs::path(kernels) /
                              (m.system == kernel::freedos ? "FREEDOS.IMG" : "MSDOS4.IMG"),
                          boot_image);
            fs::permissions(boot_image, fs::perms::owner_read | fs::perms::owner_write);
        }
        std::string on_boot =
            from_disk ? mtools_on(boot_image) : " -i " + shell_word(boot_image.string()) + " ";
        std::string drive = from_disk ? "C:" : "A:";
        disk_tool("mmd" + on_boot + "::/T ::/R");
        for (const char* tool : {"VORLIST.COM", "tests/dos/ERR2.COM", "tests/dos/FAULTY.COM"}) {
            disk_tool("mcopy" + on_boot + shell_word((fs::path(dos_build) / tool).string()) +
                      " ::/T/");
        }
        disk_tool("mcopy" + on_boot + shell_word((fs::path(kernels) / "QEXIT.COM").string()) +
                  " ::/T/");
        if (from_disk) {
            write_file("CONFIG.SYS", "SWITCHES=/N\r\nFILES=20\r\nBUFFERS=20\r\n"
                                     "SHELL=C:\\COMMAND.COM /E:512 /P\r\n");
            disk_tool("mcopy" + on_boot + "CONFIG.SYS ::/");
            fs::remove("CONFIG.SYS");
        }
        std::string tools = drive + "\\T\\";
        std::string batch = "@ECHO OFF\n";
        for (std::size_t n = 0; n < runs.size(); ++n) {
            const std::string& where = runs[n].folder;
            batch += where.substr(0, 2) + "\nCD " + where.substr(2) + "\n" +
                     batch_lines(runs[n], std::to_string(n + 10), tools, drive + "\\R\\");
        }
        // QEXIT 7: QEMU's status 15, which no failure of QEMU's own gives.
        batch += after + tools + "QEXIT 7\n";
        write_file("AUTOEXEC.BAT", with_cr_lf(batch));
        disk_tool("mcopy -o" + on_boot + "AUTOEXEC.BAT ::/");
        fs::remove("AUTOEXEC.BAT");
        put_tree("C", "C.IMG", "::/");
        make_second(second);
        if (!prepare.empty()) {
            disk_tool(prepare);
        }

        std::string second_file = fs::absolute("D.IMG").string();
        if (!second.failing.empty()) {
            std::string rules;
            for (long sector : second.failing_sectors) {
                rules += "[inject-error]\nevent = \"" + second.failing +
                         "\"\nerrno = \"5\"\nsector = \"" + std::to_string(sector) + "\"\n\n";
            }
            write_file("BLKDEBUG.CFG", rules);
            second_file = "blkdebug:" + fs::absolute("BLKDEBUG.CFG").string() + ":" + second_file;
        }
        // The monitor's socket by a name relative to the test's folder, whose whole name may be
        // too long for a socket's.
        fs::path printer = fs::absolute("LPT.TXT");
        fs::path monitor = "MONITOR";
        pid_t child = start_qemu(
            100,
            " -nic none" +
                (from_disk ? std::string(" -boot c") : floppy(0, boot_image, false) + " -boot a") +
                " -drive file=" + shell_word(fs::absolute("C.IMG").string()) +
                ",format=raw,if=ide,index=0 -drive file=" + shell_word(second_file) +
                ",format=raw,if=ide,index=1" +
                (second.bytes_a_second > 0
                     ? ",throttling.bps-total=" + std::to_string(second.bytes_a_second)
                     : ""),
            printer, monitor);
        int status = 0;
        bool ended_early = false;
        for (const auto& [marker, delay_ms] : keys) {
            typed_key key{"", "", marker, delay_ms, "ctrl-c", false};
            if (type_key(key, child, printer, monitor, &status)) {
                ended_early = true;
                break;
            }
        }
        if (!ended_early) {
            waitpid(child, &status, 0);
        }
        bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 15;

        *results = read_results(on_boot, runs.size());
        return ended;
    }
};

// The header of a listing of the source of 14 March 1990, 9:25, named so.
std::string header_of(const std::string& name) {
    const std::string rule(50, '*');
    return "\r\n" + rule + "\r\nFILE:  " + name + "          14-MAR-1990   9:25  \r\n" + rule +
           "\r\n";
}

std::string report_of(const std::string& count, const std::string& source,
                      const std::string& listing) {
    return count + " lines read from " + source + "\r\noutput written to file " + listing + "\r\n";
}

// A source of about size bytes of every kind of line: tabs, odd bytes, CR LF and lone LFs.
std::string long_source(std::size_t size) {
    std::string source;
    for (int line = 0; source.size() < size; ++line) {
        source += "line " + std::to_string(line) + "\tof\ta long source " +
                  std::string(static_cast<std::size_t>(line % 37), 'x') + "\x80\x07" +
                  (line % 3 == 0 ? "\n" : "\r\n");
    }
    return source;
}

// Names of every kind, and sources of 0 bytes and 10 MB, each listed as the host lists it.
TEST_P(real_dos_disks, lists_every_kind_of_name_and_size) {
    write_source(folder("C/A.B/C.D"), "nested\n");
    write_source(folder("C/UP/X"), "up\n");
    folder("C/UP/HERE");
    write_source(folder("D/W"), "on d\n");
    write_source(folder("C/W"), "on c\n");
    // 70 characters from C:\, and 71 with the root's '\' before them: the same file.
    const std::string seventy = "ABCDEFGH.IJK\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\"
                                "ABCDEFGH.SRC";
    ASSERT_EQ(seventy.size(), 70U);
    fs::path deep = folder("C/ABCDEFGH.IJK/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH");
    write_file((deep / "ABCDEFGH.SRC").string(), "seventy\n");
    set_mtime((deep / "ABCDEFGH.SRC").string(), march_14_1990);
    write_source(folder("C/EMPTY"), "");
    const std::string big = long_source(10 * 1024 * 1024);
    write_source(folder("C/BIG"), big);
    std::vector<run_result> results;
    ASSERT_TRUE(boot({{"C:\\", "VORLIST.COM A.B\\C.D\\T.SRC"},
                      {"C:\\UP\\HERE", "VORLIST.COM ..\\X\\T.SRC"},
                      {"C:\\", "VORLIST.COM D:T.SRC", "", "", "CD D:\\W\n"},
                      {"D:\\", "VORLIST.COM C:T.SRC", "", "", "CD C:\\W\n"},
                      {"C:\\", "VORLIST.COM " + seventy},
                      {"C:\\", "VORLIST.COM \\" + seventy},
                      {"C:\\EMPTY", "VORLIST.COM T.SRC"},
                      {"C:\\BIG", "VORLIST.COM T.SRC"}},
                     &results))
        << "QEMU did not end in time";
    // The runs that list: the names that the report gives.
    struct row {
        const char* context;
        std::string source;
        std::string listing;
    };
    const row rows[] = {
        {"nested dotted folders", "A.B\\C.D\\T.SRC", "A.B\\C.D\\T.lst"},
        {"..\\", "..\\X\\T.SRC", "..\\X\\T.lst"},
        {"D: of another folder", "D:T.SRC", "D:T.lst"},
        {"C: from D:", "C:T.SRC", "C:T.lst"},
        {"70 characters", seventy, seventy.substr(0, seventy.size() - 4) + ".lst"},
    };
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        EXPECT_EQ(results[n].status, 0) << rows[n].context;
        EXPECT_TRUE(same_bytes(banner, results[n].err)) << rows[n].context;
        EXPECT_TRUE(same_bytes(report_of("1", rows[n].source, rows[n].listing), results[n].out))
            << rows[n].context;
    }
    const std::string seventy_on_disk =
        "::/" + std::string(seventy.substr(0, seventy.size() - 4) + ".LST");
    auto unix_name = [](std::string name) {
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    };
    EXPECT_TRUE(same_bytes(header_of("A.B\\C.D\\T.SRC") + "   1  nested\r\n" + trailer,
                           disk_file("C.IMG", "::/A.B/C.D/T.LST")));
    EXPECT_EQ(disk_names("C.IMG", "::/A.B/C.D"), "T.LST T.SRC");
    EXPECT_TRUE(same_bytes(header_of("..\\X\\T.SRC") + "   1  up\r\n" + trailer,
                           disk_file("C.IMG", "::/UP/X/T.LST")));
    EXPECT_EQ(disk_names("C.IMG", "::/UP/HERE"), "");
    EXPECT_TRUE(same_bytes(header_of("D:T.SRC") + "   1  on d\r\n" + trailer,
                           disk_file("D.IMG", "::/W/T.LST")));
    EXPECT_TRUE(same_bytes(header_of("C:T.SRC") + "   1  on c\r\n" + trailer,
                           disk_file("C.IMG", "::/W/T.LST")));
    std::string seventy_listed = disk_file("C.IMG", unix_name(seventy_on_disk));
    EXPECT_TRUE(same_bytes(header_of(seventy) + "   1  seventy\r\n" + trailer, seventy_listed));
    expect_failure(results[5], "input  file   error\r\n", "71 characters");
    EXPECT_EQ(disk_names("C.IMG", unix_name("::/" + seventy.substr(0, seventy.rfind('\\')))),
              "ABCDEFGH.LST ABCDEFGH.SRC");
    EXPECT_EQ(results[6].status, 0) << "0 bytes";
    EXPECT_TRUE(same_bytes(report_of("0", "T.SRC", "T.lst"), results[6].out));
    EXPECT_TRUE(same_bytes(header_of("T.SRC") + trailer, disk_file("C.IMG", "::/EMPTY/T.LST")));
    EXPECT_EQ(results[7].status, 0) << "10 MB";
    std::string big_listing = disk_file("C.IMG", "::/BIG/T.LST");
    EXPECT_TRUE(same_bytes(host_listing(big), big_listing)) << "10 MB";
    EXPECT_EQ(disk_faults("C.IMG"), "");
    EXPECT_EQ(disk_faults("D.IMG"), "");
}

// An old listing: replaced, keeping its hidden and system attributes as they were, whichever
// it had, and marked for the archive, as a changed file is, even where a backup had taken the
// mark off; refused where it is read-only, which it stays.
TEST_P(real_dos_disks, an_old_listing_keeps_its_attributes_and_read_only_refuses) {
    struct row {
        const char* folder;
        const char* set;  // mattrib's arguments
        const char* kept; // the attributes afterwards, as mattrib shows them
    };
    const row rows[] = {
        {"NONE", "-a", "A"},       {"ARCHIVE", "+a", "A"},     {"HIDDEN", "-a +h", "AH"},
        {"SYSTEM", "-a +s", "AS"}, {"ALL", "+a +s +h", "ASH"}, {"HIDSYS", "-a +h +s", "ASH"},
    };
    std::vector<dos_run> runs;
    for (const row& each : rows) {
        write_source(folder(std::string("C/") + each.folder), "x\n", true);
        runs.push_back({std::string("C:\\") + each.folder, "VORLIST.COM T.SRC"});
    }
    write_source(folder("C/RONLY"), "x\n", true);
    runs.push_back({"C:\\RONLY", "VORLIST.COM T.SRC"});
    // The attributes go on as the disk is made, just before the boot.
    std::string attributes;
    for (const row& each : rows) {
        attributes += std::string("mattrib") + mtools_on("C.IMG") + each.set + " ::/" +
                      each.folder + "/T.LST && ";
    }
    attributes += "mattrib" + mtools_on("C.IMG") + "+r ::/RONLY/T.LST";
    std::vector<run_result> results;
    ASSERT_TRUE(boot(runs, &results, "", {}, {}, attributes)) << "QEMU did not end in time";
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        std::string here = std::string("::/") + rows[n].folder;
        EXPECT_EQ(results[n].status, 0) << rows[n].folder;
        EXPECT_TRUE(
            same_bytes(header + "   1  x\r\n" + trailer, disk_file("C.IMG", here + "/T.LST")))
            << rows[n].folder;
        EXPECT_EQ(disk_attributes("C.IMG", here + "/T.LST"), rows[n].kept) << rows[n].folder;
        EXPECT_EQ(disk_names("C.IMG", here), "T.LST T.SRC") << rows[n].folder;
    }
    expect_failure(results.back(), "output file open error\r\n", "read-only");
    EXPECT_TRUE(same_bytes(old_listing, disk_file("C.IMG", "::/RONLY/T.LST")));
    EXPECT_NE(disk_attributes("C.IMG", "::/RONLY/T.LST").find('R'), std::string::npos);
    EXPECT_EQ(disk_names("C.IMG", "::/RONLY"), "T.LST T.SRC");
    EXPECT_EQ(disk_faults("C.IMG"), "");
}

// A DOS device answers to its name in every folder and with every extension: as a source it is
// refused at once, before anything is read or written, whichever way it is named. Afterwards,
// in the same boot, a listing is made, and the shell makes a file and lists the folder.
TEST_P(real_dos_disks, a_device_is_never_a_source_or_a_listing) {
    write_source(folder("C/W"), "x\n");
    std::vector<dos_run> runs;
    std::vector<std::string> named;
    for (const char* device : {"CON", "NUL", "PRN", "AUX", "COM1", "LPT1", "CLOCK$"}) {
        std::string name = device;
        for (const std::string& form :
             {name, name + ".SRC", "\\DEV\\" + name + ".SRC", "C:\\W\\" + name + ".SRC"}) {
            runs.push_back({"C:\\W", "VORLIST.COM " + form});
            named.push_back(form);
        }
    }
    runs.push_back({"C:\\W", "VORLIST.COM T.SRC"});
    std::vector<run_result> results;
    std::string results_folder = GetParam().from == boot_from::hard_disk ? "C:\\R\\" : "A:\\R\\";
    ASSERT_TRUE(
        boot(runs, &results,
             "ECHO made by the shell>C:\\W\\MADE.TXT\nDIR C:\\W >" + results_folder + "DIR.TXT\n"))
        << "QEMU did not end in time: a device was waited for";
    for (std::size_t n = 0; n < named.size(); ++n) {
        expect_failure(results[n], "input  file   error\r\n", named[n]);
    }
    EXPECT_EQ(results.back().status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, disk_file("C.IMG", "::/W/T.LST")));
    EXPECT_TRUE(same_bytes("made by the shell\r\n", disk_file("C.IMG", "::/W/MADE.TXT")));
    EXPECT_EQ(disk_names("C.IMG", "::/W"), "MADE.TXT T.LST T.SRC");
    std::string listed = read_file("R/DIR.TXT");
    EXPECT_NE(listed.find("MADE"), std::string::npos) << listed;
    EXPECT_EQ(disk_faults("C.IMG"), "");
}

// A hard disk that fills up part-way through the listing fails the run; one without a free
// cluster refuses it before the source is read; with or without an old listing, which stays.
TEST_P(real_dos_disks, a_full_disk_and_one_without_a_free_cluster_keep_the_old_listing) {
    for (long bytes_free : {4096L, 0L}) {
        fs::remove_all("D");
        fs::remove_all("R");
        write_source(folder("D/OLD"), long_source(60000), true);
        write_source(folder("D/NEW"), long_source(60000));
        std::vector<run_result> results;
        second_disk full;
        full.bytes_free = bytes_free;
        ASSERT_TRUE(boot({{"D:\\OLD", "VORLIST.COM T.SRC"}, {"D:\\NEW", "VORLIST.COM T.SRC"}},
                         &results, "", full))
            << "QEMU did not end in time";
        std::string message =
            bytes_free > 0 ? "output file write error\r\n" : "output file open error\r\n";
        expect_failure(results[0], message, "old listing, free: " + std::to_string(bytes_free));
        EXPECT_TRUE(same_bytes(old_listing, disk_file("D.IMG", "::/OLD/T.LST")));
        EXPECT_EQ(disk_names("D.IMG", "::/OLD"), "T.LST T.SRC");
        expect_failure(results[1], message, "no old listing, free: " + std::to_string(bytes_free));
        EXPECT_EQ(disk_names("D.IMG", "::/NEW"), "T.SRC");
        EXPECT_EQ(disk_faults("D.IMG"), "");
        fs::remove("C.IMG");
        fs::remove("D.IMG");
        fs::remove("A.IMG");
    }
}

// The disk fails a read part-way through the source, or the first write of the listing: DOS
// raises its critical error, the program's handler fails the call, and the run ends with the
// message, the old listing kept and nothing left beside it.
TEST_P(real_dos_disks, an_injected_read_or_write_error_keeps_the_old_listing) {
    // The source's bytes at 150,000 are found on the disk and made to fail as read.
    std::string source = long_source(300000);
    const std::string mark = "THE SECTOR THAT FAILS";
    source.replace(150000, mark.size(), mark);
    write_source(folder("D/READ"), source, true);
    std::vector<run_result> results;
    second_disk failing;
    failing.failing = "read_aio";
    make_second(failing);
    long at = offset_of("D.IMG", mark);
    ASSERT_GE(at, 0);
    failing.failing_sectors = {at / 512};
    ASSERT_TRUE(boot({{"D:\\READ", "VORLIST.COM T.SRC"}}, &results, "", failing))
        << "QEMU did not end in time";
    expect_failure(results[0], "input file read error\r\n", "read error");
    EXPECT_TRUE(same_bytes(old_listing, disk_file("D.IMG", "::/READ/T.LST")));
    EXPECT_EQ(disk_names("D.IMG", "::/READ"), "T.LST T.SRC");
    EXPECT_EQ(disk_faults("D.IMG"), "");

    // Where the next file goes: a disk made alike, with a file of marks after the case's own.
    fs::remove_all("D");
    fs::remove_all("R");
    fs::remove("C.IMG");
    fs::remove("A.IMG");
    write_source(folder("D/WRITE"), long_source(100000), true);
    make_second({});
    write_file("MARKS", std::string(256 * 1024, 'M') + "END OF MARKS");
    disk_tool("mcopy" + mtools_on("D.IMG") + "MARKS ::/WRITE/MARKS");
    long free_at = offset_of("D.IMG", std::string(512, 'M'));
    ASSERT_GE(free_at, 0);
    failing = second_disk{};
    failing.failing = "write_aio";
    // Every 8th sector of the 256 KB that the listing's first writes take: no write of 16 KB
    // misses one.
    for (long sector = free_at / 512; sector < free_at / 512 + 512; sector += 8) {
        failing.failing_sectors.push_back(sector);
    }
    ASSERT_TRUE(boot({{"D:\\WRITE", "VORLIST.COM T.SRC"}}, &results, "", failing))
        << "QEMU did not end in time";
    expect_failure(results[0], "output file write error\r\n", "write error");
    EXPECT_TRUE(same_bytes(old_listing, disk_file("D.IMG", "::/WRITE/T.LST")));
    EXPECT_EQ(disk_names("D.IMG", "::/WRITE"), "T.LST T.SRC");
    EXPECT_EQ(disk_faults("D.IMG"), "");
}

// Ctrl-C typed part-way through twelve runs in one boot, with BREAK OFF (DOS's default) and
// ON, standard output on the screen and in a file, at moments from the run's start to the
// listing's end: each run ends with status 1, the new file gone and the old listing as it was.
// D: is slowed to 800 KB a second, so that each run lasts some seconds on any host. Afterwards
// DOS is sound: a listing is made, and the shell makes a file and lists the folder.
TEST_P(real_dos_disks, ctrl_c_stops_the_run_whatever_break_says_and_dos_stays_sound) {
    write_source(folder("D/LONG"), long_source(1000000), true);
    write_source(folder("C/W"), "x\n");
    std::vector<dos_run> runs;
    typed_ctrl_c keys;
    for (const char* break_state : {"OFF", "ON"}) {
        for (bool on_screen : {false, true}) {
            for (int delay_ms : {150, 600, 1100}) {
                std::string marker = "G" + std::to_string(runs.size() + 10);
                dos_run run{"D:\\LONG", "VORLIST.COM T.SRC"};
                run.before = std::string("BREAK ") + break_state + "\nECHO " + marker + ">LPT1\n";
                run.output_on_screen = on_screen;
                runs.push_back(run);
                keys.emplace_back(marker, delay_ms + static_cast<int>(runs.size()) * 20);
            }
        }
    }
    runs.push_back({"C:\\W", "VORLIST.COM T.SRC", "", "", "BREAK OFF\n"});
    second_disk slow;
    slow.bytes_a_second = 800000;
    std::string results_folder = GetParam().from == boot_from::hard_disk ? "C:\\R\\" : "A:\\R\\";
    std::vector<run_result> results;
    ASSERT_TRUE(
        boot(runs, &results,
             "ECHO made by the shell>C:\\W\\MADE.TXT\nDIR C:\\W >" + results_folder + "DIR.TXT\n",
             slow, keys))
        << "QEMU did not end in time: a Ctrl-C came outside a run, and the shell asks";
    for (std::size_t n = 0; n + 1 < runs.size(); ++n) {
        std::string context = runs[n].before + (runs[n].output_on_screen ? "screen" : "file");
        EXPECT_EQ(results[n].status, 1) << context;
        EXPECT_TRUE(same_bytes(banner, results[n].err)) << context;
        // MS-DOS shows "^C" on standard output; FreeDOS on the screen alone.
        EXPECT_TRUE(results[n].out.empty() || results[n].out == "^C\r\n") << results[n].out;
    }
    EXPECT_TRUE(same_bytes(old_listing, disk_file("D.IMG", "::/LONG/T.LST")));
    EXPECT_EQ(disk_names("D.IMG", "::/LONG"), "T.LST T.SRC");
    EXPECT_EQ(results.back().status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, disk_file("C.IMG", "::/W/T.LST")));
    EXPECT_TRUE(same_bytes("made by the shell\r\n", disk_file("C.IMG", "::/W/MADE.TXT")));
    EXPECT_NE(read_file("R/DIR.TXT").find("MADE"), std::string::npos);
    EXPECT_EQ(disk_faults("C.IMG"), "");
    EXPECT_EQ(disk_faults("D.IMG"), "");
}

INSTANTIATE_TEST_SUITE_P(machines, real_dos_disks, ::testing::ValuesIn(machines),
                         [](const ::testing::TestParamInfo<machine>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
