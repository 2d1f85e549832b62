// vorlist where the file system works against it, on Linux: links and access lists of other
// users, attributes, a directory moved away mid-run, every signal that ends a process, and a
// pipe whose writer must never find no reader. Other users' files need root, which plays them
// through setpriv; a file system without access lists needs a mount namespace of the test's own.
#include "listing_texts.hpp"
#include "process.hpp"
#include "reference_listing.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string vorlist_path;
// vorlist with failures put in on demand (tests/fault_seam.hpp), run as root only.
std::string faulty_path;
// What runs the command in a cross build: the emulator and its arguments, and a blank.
std::string emulator;

struct run_result {
    int status; // as a shell gives it: 128 and the signal's number for a process it ended
    std::string out;
    std::string err;
};

// The words of a command line: text parted at its blanks.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        std::size_t end = text.find(' ', at);
        all.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return all;
}

// Runs vorlist (or the program given) on its arguments, started from an argument list with no
// shell between, with prefix before it (a change of user, strace) and the emulator of a cross
// build: its status, standard output and standard error.
run_result run_with(const std::vector<std::string>& prefix,
                    const std::vector<std::string>& arguments,
                    const std::string& program = vorlist_path) {
    // Beside the test's directory, so that the directory holds only what vorlist made.
    child_setup setup{fs::current_path().string() + ".out", fs::current_path().string() + ".err"};
    std::vector<std::string> argv = prefix;
    for (const std::string& word : words(emulator)) {
        argv.push_back(word);
    }
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = run_program(argv, setup);
    run_result result{status, read_file(setup.out), read_file(setup.err)};
    fs::remove(setup.out);
    fs::remove(setup.err);
    return result;
}

run_result run(const std::string& argument) {
    return run_with({}, {argument});
}

bool as_root_with_setpriv() {
    return geteuid() == 0 && std::system("setpriv --version >/dev/null 2>&1") == 0;
}

// setpriv's arguments for a user of that number, in a group of the same number and, where
// given, another one.
std::vector<std::string> user(int number, int group = -1) {
    std::string id = std::to_string(number);
    return {"setpriv", "--reuid=" + id, "--regid=" + id,
            group < 0 ? std::string("--clear-groups") : "--groups=" + std::to_string(group)};
}

// Whether that user (setpriv's arguments) may open the file for reading.
bool may_read(const std::vector<std::string>& who, const std::string& name) {
    std::vector<std::string> argv = who;
    argv.push_back("cat");
    argv.push_back(name);
    return run_program(argv, child_setup{"/dev/null", "/dev/null"}) == 0;
}

const std::string banner = "list utility for VORL\nversion 1.0, 2026, the VORL tool set\n";
// The listing of a source of the one line "x".
const std::string x_listing = header + "   1  x\r\n" + trailer;
const std::string report = "1 lines read from T.SRC\noutput written to file T.lst\n";

void write_x_source(const std::string& name = "T.SRC") {
    write_file(name, "x\n");
    set_mtime(name, march_14_1990);
}

ino_t file_number(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return info.st_ino;
}

mode_t mode_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return info.st_mode & 07777;
}

// The attribute's bytes, or "(none)" where the file has none of that name.
std::string attribute(const char* name, const char* attribute_name) {
    char value[4096];
    ssize_t size = lgetxattr(name, attribute_name, value, sizeof value);
    if (size < 0) {
        return errno == ENODATA ? "(none)" : "(unreadable: " + std::to_string(errno) + ")";
    }
    return std::string(value, static_cast<std::size_t>(size));
}

class hostile_fs : public temp_dir_test {};

// Only this user's own links are written through: another user's might point at any file,
// root's above all. Refused, nothing is touched: neither the link, nor where it points.
TEST_F(hostile_fs, only_a_link_of_this_users_own_is_written_through) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "links of other users need root, and setpriv";
    }
    struct row {
        const char* name;
        int runner; // 0 for root itself
        uid_t link_owner;
        uid_t target_owner;
        bool target_there; // else the link leads nowhere yet
        bool written;
    };
    const row rows[] = {
        {"another_users_link_to_roots_file_as_root", 0, 1000, 0, true, false},
        {"another_users_link_to_nowhere_as_root", 0, 1000, 0, false, false},
        {"another_users_link_to_the_users_file", 1000, 1001, 1000, true, false},
        {"roots_own_link_as_root", 0, 0, 0, true, true},
        {"a_users_own_link_as_that_user", 1000, 1000, 1000, true, true},
    };
    // The user's own directory, as a checkout of theirs that root builds in.
    ASSERT_EQ(chown(".", 1000, 1000), 0);
    fs::create_directory("elsewhere");
    ASSERT_EQ(chmod("elsewhere", 0777), 0);
    for (const row& each : rows) {
        write_x_source();
        ASSERT_EQ(chown("T.SRC", 1000, 1000), 0);
        const std::string secret = "root's own file\n";
        if (each.target_there) {
            write_file("elsewhere/TARGET", secret);
            ASSERT_EQ(chown("elsewhere/TARGET", each.target_owner, each.target_owner), 0);
            ASSERT_EQ(chmod("elsewhere/TARGET", each.target_owner == 0 ? 0600 : 0666), 0);
        }
        fs::create_symlink("elsewhere/TARGET", "T.lst");
        ASSERT_EQ(lchown("T.lst", each.link_owner, each.link_owner), 0);
        run_result result =
            run_with(each.runner == 0 ? std::vector<std::string>{} : user(each.runner), {"T.SRC"});
        if (each.written) {
            EXPECT_EQ(result.status, 0) << each.name;
            EXPECT_TRUE(same_bytes(banner, result.err)) << each.name;
            EXPECT_TRUE(same_bytes(report, result.out)) << each.name;
            EXPECT_TRUE(same_bytes(x_listing, read_file("elsewhere/TARGET"))) << each.name;
        } else {
            EXPECT_EQ(result.status, 1) << each.name;
            EXPECT_TRUE(same_bytes(banner + "output file open error\n", result.err)) << each.name;
            EXPECT_TRUE(same_bytes("", result.out)) << each.name;
            EXPECT_EQ(file_exists("elsewhere/TARGET"), each.target_there) << each.name;
            if (each.target_there) {
                EXPECT_TRUE(same_bytes(secret, read_file("elsewhere/TARGET"))) << each.name;
            }
        }
        EXPECT_TRUE(fs::is_symlink("T.lst")) << each.name;
        EXPECT_EQ(fs::read_symlink("T.lst").string(), "elsewhere/TARGET") << each.name;
        EXPECT_EQ(names_in(), "T.SRC T.lst elsewhere") << each.name;
        fs::remove("T.lst");
        fs::remove("elsewhere/TARGET");
    }
}

// A chain of links is followed only where every link in it is trusted: this user's own link to
// another user's is another user's link all the same, on the listing's side and the source's.
TEST_F(hostile_fs, a_chain_through_another_users_link_is_not_followed) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "links of other users need root";
    }
    ASSERT_EQ(chown(".", 1000, 1000), 0);
    const std::string secret = "root's own file\n";
    write_file("VICTIM", secret);
    ASSERT_EQ(chmod("VICTIM", 0600), 0);
    fs::create_symlink("VICTIM", "THEIRS");
    ASSERT_EQ(lchown("THEIRS", 1000, 1000), 0);
    fs::create_symlink("THEIRS", "T.lst");
    write_x_source();
    run_result listing_side = run("T.SRC");
    EXPECT_EQ(listing_side.status, 1);
    EXPECT_TRUE(same_bytes(banner + "output file open error\n", listing_side.err));
    EXPECT_TRUE(same_bytes(secret, read_file("VICTIM")));
    fs::remove("T.lst");
    fs::remove("T.SRC");
    fs::create_symlink("THEIRS", "T.SRC");
    run_result source_side = run("T.SRC");
    EXPECT_EQ(source_side.status, 1);
    EXPECT_TRUE(same_bytes(banner + "input  file   error\n", source_side.err));
    EXPECT_EQ(names_in(), "T.SRC THEIRS VICTIM");
}

// A source that is another user's link may lead to a file that they may not read and the
// runner may: its listing would be theirs to read (the old listing's owner is kept, a new one
// takes the umask). Only the runner's own links and root's are followed.
TEST_F(hostile_fs, only_a_source_link_of_this_users_own_or_roots_is_followed) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "links of other users need root, and setpriv";
    }
    struct row {
        const char* name;
        int runner; // 0 for root itself
        uid_t link_owner;
        bool listed;
    };
    const row rows[] = {
        {"another_users_link_as_root", 0, 1000, false},
        {"another_users_link_as_a_user", 1001, 1000, false},
        {"roots_own_link_as_root", 0, 0, true},
        {"roots_link_as_a_user", 1000, 0, true},
        {"a_users_own_link_as_that_user", 1000, 1000, true},
    };
    ASSERT_EQ(chown(".", 1000, 1000), 0);
    ASSERT_EQ(chmod(".", 0777), 0);
    fs::create_directory("elsewhere");
    for (const row& each : rows) {
        write_file("elsewhere/SECRET.SRC", "x\n");
        ASSERT_EQ(chown("elsewhere/SECRET.SRC", static_cast<uid_t>(each.runner),
                        static_cast<gid_t>(each.runner)),
                  0);
        ASSERT_EQ(chmod("elsewhere/SECRET.SRC", 0600), 0);
        fs::create_symlink("elsewhere/SECRET.SRC", "T.SRC");
        ASSERT_EQ(lchown("T.SRC", each.link_owner, each.link_owner), 0);
        // The old listing is the link's owner's where the runner may give it away (root),
        // else the runner's.
        const uid_t listing_owner = each.runner == 0 ? each.link_owner : each.runner;
        write_file("T.lst", "old");
        ASSERT_EQ(chown("T.lst", listing_owner, listing_owner), 0);
        run_result result =
            run_with(each.runner == 0 ? std::vector<std::string>{} : user(each.runner), {"T.SRC"});
        if (each.listed) {
            EXPECT_EQ(result.status, 0) << each.name;
            EXPECT_NE(read_file("T.lst").find("   1  x\r\n"), std::string::npos) << each.name;
        } else {
            EXPECT_EQ(result.status, 1) << each.name;
            EXPECT_TRUE(same_bytes(banner + "input  file   error\n", result.err)) << each.name;
            EXPECT_TRUE(same_bytes("", result.out)) << each.name;
            EXPECT_TRUE(same_bytes("old", read_file("T.lst"))) << each.name;
        }
        EXPECT_EQ(names_in(), "T.SRC T.lst elsewhere") << each.name;
        fs::remove("T.SRC");
        fs::remove("T.lst");
        fs::remove("elsewhere/SECRET.SRC");
    }
}

// A replaced listing has the old one's access list, or none where it had none: whoever could
// not read the old one cannot read the new one, and whoever could still can. As root, the
// readers played through setpriv.
TEST_F(hostile_fs, a_replaced_listing_keeps_its_access_list_or_its_lack_of_one) {
    if (!as_root_with_setpriv() || std::system("setfacl --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "other users need root and setpriv; access lists need setfacl";
    }
    struct reader {
        int user;
        int group; // another group of theirs, or -1
        bool may;  // before the run and after it
    };
    struct row {
        const char* name;
        const char* access_list;       // setfacl's, or "" for none
        const char* directory_default; // the directory's default list, or "" for none
        mode_t mode;                   // where the listing has no access list
        int runner;                    // 0 for root itself, else a user in the listing's group
        reader readers[3];
    };
    const row rows[] = {
        // one named user may read it, its group may not
        {"one_named_reader",
         "u::rw-,u:1002:r--,g::---,m::r--,o::---",
         "",
         0,
         0,
         {{1002, -1, true}, {1003, 2000, false}, {1004, -1, false}}},
        // one named user may not read what everyone else may
        {"one_user_shut_out",
         "u::rw-,u:1002:---,g::r--,m::r--,o::r--",
         "",
         0,
         0,
         {{1002, -1, false}, {1003, 2000, true}, {1004, -1, true}}},
        // the same, replaced by its owner
        {"one_user_shut_out_by_the_owner",
         "u::rw-,u:1002:---,g::r--,m::r--,o::r--",
         "",
         0,
         1000,
         {{1002, -1, false}, {1003, 2000, true}, {1004, -1, true}}},
        // no list of its own, in a directory whose default one would let a user read it
        {"none_in_a_directory_with_a_default",
         "",
         "d:u::rw-,d:u:1002:rw-,d:g::r--,d:m::rw-,d:o::---",
         0600,
         0,
         {{1002, -1, false}, {1003, 2000, false}, {1004, -1, false}}},
    };
    for (const row& each : rows) {
        fs::create_directory("shared");
        ASSERT_EQ(chown("shared", 1000, 2000), 0);
        ASSERT_EQ(chmod("shared", 0755), 0);
        write_x_source("shared/T.SRC");
        write_file("shared/T.lst", old_listing);
        ASSERT_EQ(chown("shared/T.lst", 1000, 2000), 0);
        ASSERT_EQ(chmod("shared/T.lst", each.mode), 0);
        if (each.access_list[0] != '\0') {
            ASSERT_EQ(
                std::system(
                    (std::string("setfacl -m ") + each.access_list + " shared/T.lst").c_str()),
                0)
                << each.name;
        }
        if (each.directory_default[0] != '\0') {
            ASSERT_EQ(
                std::system(
                    (std::string("setfacl -m ") + each.directory_default + " shared").c_str()),
                0)
                << each.name;
        }
        std::string list_before = attribute("shared/T.lst", "system.posix_acl_access");
        mode_t mode_before = mode_of("shared/T.lst");
        ino_t before = file_number("shared/T.lst");
        for (const reader& one : each.readers) {
            ASSERT_EQ(may_read(user(one.user, one.group), "shared/T.lst"), one.may)
                << each.name << ", before, user " << one.user;
        }
        run_result result =
            run_with(each.runner == 0 ? std::vector<std::string>{} : user(each.runner, 2000),
                     {"shared/T.SRC"});
        EXPECT_EQ(result.status, 0) << each.name << result.err;
        // The listing's own header names the source as it was given.
        std::string listing = read_file("shared/T.lst");
        EXPECT_TRUE(
            same_bytes("   1  x\r\n" + trailer,
                       listing.substr(listing.size() - std::min<std::size_t>(12, listing.size()))))
            << each.name;
        EXPECT_NE(file_number("shared/T.lst"), before) << each.name << ": replaced";
        EXPECT_EQ(attribute("shared/T.lst", "system.posix_acl_access"), list_before) << each.name;
        EXPECT_EQ(mode_of("shared/T.lst"), mode_before) << each.name;
        for (const reader& one : each.readers) {
            EXPECT_EQ(may_read(user(one.user, one.group), "shared/T.lst"), one.may)
                << each.name << ", after, user " << one.user;
        }
        EXPECT_EQ(names_in("shared"), "T.SRC T.lst") << each.name;
        fs::remove_all("shared");
    }
}

// The user's own attributes go over to the new listing; the administrator's do not.
TEST_F(hostile_fs, the_users_own_attributes_go_over_to_the_new_listing) {
    write_x_source();
    write_file("T.lst", old_listing);
    const char origin[] = "checkout 4";
    if (setxattr("T.lst", "user.origin", origin, sizeof origin - 1, 0) != 0) {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    bool trusted = geteuid() == 0 && setxattr("T.lst", "trusted.mark", "x", 1, 0) == 0;
    ino_t before = file_number("T.lst");
    run_result result = run("T.SRC");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(same_bytes(x_listing, read_file("T.lst")));
    EXPECT_NE(file_number("T.lst"), before);
    EXPECT_EQ(attribute("T.lst", "user.origin"), "checkout 4");
    if (trusted) {
        EXPECT_EQ(attribute("T.lst", "trusted.mark"), "(none)");
    }
    EXPECT_EQ(names_in(), "T.SRC T.lst");
}

// A file system without access lists or attributes (ramfs) replaces the listing as any
// other: there is nothing to pass on, and nothing to take off. In a mount namespace of the
// test's own, so that nothing stays mounted whatever happens; as root only.
// In a child of its own, in a mount namespace of its own: a ramfs mounted on bare, the source
// and the old listing copied there, and vorlist run on them, what it leaves written into files
// beside bare. The child's exit status: 0, or the step that failed.
int list_on_ramfs() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return 97;
    }
    if (mount("vorlist-test", "bare", "ramfs", 0, nullptr) != 0) {
        return 99;
    }
    std::error_code failed;
    for (const char* name : {"T.SRC", "T.lst"}) {
        fs::copy_file(name, fs::path("bare") / name, failed);
        if (failed) {
            return 98;
        }
    }
    set_mtime("bare/T.SRC", march_14_1990);
    if (chdir("bare") != 0 || chmod("T.lst", 0640) != 0) {
        return 98;
    }
    write_file("../inode.before", std::to_string(file_number("T.lst")));
    run_result result = run("T.SRC");
    write_file("../status", std::to_string(result.status) + "\n");
    write_file("../out", result.out);
    write_file("../err", result.err);
    write_file("../inode.after", std::to_string(file_number("T.lst")));
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%o\n", static_cast<unsigned>(mode_of("T.lst") & 0777));
    write_file("../mode", mode);
    write_file("../names", names_in() + " ");
    write_file("../after.lst", read_file("T.lst"));
    return 0;
}

// A file system without access lists or attributes (ramfs) replaces the listing as any
// other: there is nothing to pass on, and nothing to take off. In a mount namespace of the
// test's own, so that nothing stays mounted whatever happens; as root only.
TEST_F(hostile_fs, a_file_system_without_access_lists_replaces_the_listing) {
    if (geteuid() != 0 ||
        run_program({"unshare", "-m", "true"}, child_setup{"/dev/null", "/dev/null"}) != 0) {
        GTEST_SKIP() << "a mount namespace needs root";
    }
    write_x_source();
    write_file("T.lst", old_listing);
    fs::create_directory("bare");
    pid_t child = fork();
    if (child == 0) {
        _exit(list_on_ramfs());
    }
    int ran = 0;
    ASSERT_EQ(waitpid(child, &ran, 0), child);
    ASSERT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << "set-up failed: " << ran;
    EXPECT_TRUE(same_bytes("0\n", read_file("status")));
    EXPECT_TRUE(same_bytes(banner, read_file("err")));
    EXPECT_TRUE(same_bytes(report, read_file("out")));
    EXPECT_TRUE(same_bytes("T.SRC T.lst ", read_file("names")));
    EXPECT_TRUE(same_bytes("640\n", read_file("mode")));
    EXPECT_NE(read_file("inode.before"), read_file("inode.after"));
    EXPECT_TRUE(same_bytes(x_listing, read_file("after.lst")));
}

// Starts vorlist on the source, a FIFO whose writer the test holds open so that the run waits
// for more, with the signal ignored from the start where one is given (0 for none), and waits
// until the run has made its new file in directory: the run's process id, or -1. A signal
// that dumps core dumps none here, so that the directory holds only vorlist's files.
pid_t start_waiting_run(const std::string& source, const std::string& directory, int writer,
                        int ignored) {
    pid_t child = fork();
    if (child == 0) {
        close(writer);
        rlimit no_core{0, 0};
        (void)setrlimit(RLIMIT_CORE, &no_core);
        if (ignored != 0) {
            (void)signal(ignored, SIG_IGN);
        }
        int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere < 0 || dup2(nowhere, 1) < 0 || dup2(nowhere, 2) < 0) {
            _exit(127);
        }
        std::vector<std::string> argv = words(emulator);
        argv.push_back(vorlist_path);
        argv.push_back(source);
        std::vector<char*> pointers;
        for (std::string& word : argv) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    bool created = false;
    for (int wait = 0; child > 0 && wait < 1000 && !created; ++wait) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            created = created || entry.path().filename().string().rfind("T.lst.", 0) == 0;
        }
        if (!created) {
            usleep(10000);
        }
    }
    EXPECT_TRUE(created) << "no new file within 10 s";
    return child;
}

// Sends the signal to a run that waits for its FIFO source, once it has made its new file,
// the signal ignored in the run from the start where asked: the new file goes, the old listing
// stays, and the run ends by that signal; ignored, it stays ignored and the run goes on to its
// end.
void send_mid_run(int number, bool ignored) {
    ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
    write_file("T.lst", old_listing);
    int writer = open("T.SRC", O_RDWR);
    ASSERT_GE(writer, 0);
    pid_t child = start_waiting_run("T.SRC", ".", writer, ignored ? number : 0);
    ASSERT_GT(child, 0);
    kill(child, number);
    if (ignored) {
        // The source ends once its last writer has gone.
        ASSERT_EQ(write(writer, "x\n", 2), 2);
        close(writer);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!ignored) {
        close(writer);
    }
    if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << number;
        std::string listing = read_file("T.lst");
        EXPECT_TRUE(
            same_bytes("   1  x\r\n" + trailer,
                       listing.substr(listing.size() - std::min<std::size_t>(12, listing.size()))))
            << number;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number)
            << number << ", status " << status;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << number;
    }
    EXPECT_EQ(names_in(), "T.SRC T.lst") << number << (ignored ? " ignored" : "");
    fs::remove("T.SRC");
}

// Every signal whose default ends the process, sent from outside mid-run: the new file goes,
// the old listing stays, and the run ends by that signal; ignored from the start, it stays
// ignored and the run goes on to its end.
TEST_F(hostile_fs, every_signal_that_ends_the_run_removes_its_new_file) {
    const int numbers[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                           SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL};
    for (int number : numbers) {
        for (bool ignored : {false, true}) {
            send_mid_run(number, ignored);
        }
    }
}

// The listing's directory moved away mid-run, and another one put under its name or not: the
// run fails, and leaves no new file anywhere, the old listing where it was, and the directory
// now under the name as it was.
TEST_F(hostile_fs, a_directory_moved_mid_run_keeps_no_new_file) {
    for (bool replaced : {false, true}) {
        fs::create_directory("sub");
        ASSERT_EQ(mkfifo("sub/T.SRC", 0644), 0);
        write_file("sub/T.lst", old_listing);
        int writer = open("sub/T.SRC", O_RDWR);
        ASSERT_GE(writer, 0);
        pid_t child = start_waiting_run("sub/T.SRC", "sub", writer, 0);
        ASSERT_GT(child, 0);
        ASSERT_EQ(rename("sub", "moved"), 0);
        if (replaced) {
            fs::create_directory("sub");
            write_file("sub/T.lst", "another listing\r\n\x1a");
        }
        ASSERT_EQ(write(writer, "x\n", 2), 2);
        close(writer);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << replaced;
        EXPECT_EQ(names_in("moved"), "T.SRC T.lst") << replaced;
        EXPECT_TRUE(same_bytes(old_listing, read_file("moved/T.lst"))) << replaced;
        EXPECT_EQ(names_in(), replaced ? "moved sub" : "moved") << replaced;
        if (replaced) {
            EXPECT_EQ(names_in("sub"), "T.lst");
            EXPECT_TRUE(same_bytes("another listing\r\n\x1a", read_file("sub/T.lst")));
        }
        fs::remove_all("moved");
        fs::remove_all("sub");
    }
}

// A pipe's writer that writes all along, while the run takes its time between the source's
// stamp and its text (strace holds up any second opening of the source): the writer never
// finds no reader, and the listing is whole. A run that waits for a writer gone for good is
// ended after a minute, and fails.
TEST_F(hostile_fs, a_pipe_source_is_listed_whole_however_slow_the_run) {
    if (!emulator.empty() || std::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is needed, on the build's own processor";
    }
    constexpr int lines = 3000;
    ASSERT_EQ(mkfifo("T.SRC", 0644), 0);
    write_file("T.lst", old_listing);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open("T.SRC", O_WRONLY);
        for (int line = 0; fd >= 0 && line < lines; line += 10) {
            if (write(fd, "z\nz\nz\nz\nz\nz\nz\nz\nz\nz\n", 20) != 20) {
                _exit(1);
            }
            usleep(200);
        }
        _exit(fd >= 0 && close(fd) == 0 ? 0 : 1);
    }
    ASSERT_GT(writer, 0);
    // LeakSanitizer cannot work under ptrace: a sanitized build would fail at its exit.
    run_result result = run_with({"env", "ASAN_OPTIONS=detect_leaks=0", "timeout", "60", "strace",
                                  "-f", "-o", "/dev/null", "-P", "T.SRC", "-e", "trace=openat",
                                  "-e", "inject=openat:delay_enter=500000:when=2"},
                                 {"T.SRC"});
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the writer found no reader: " << status;
    std::string expected = "\r\n**************************************************\r\n"
                           "FILE:  T.SRC          ";
    EXPECT_EQ(result.status, 0) << result.err;
    std::string listing = read_file("T.lst");
    EXPECT_TRUE(same_bytes(expected, listing.substr(0, expected.size())));
    std::string lines_listed;
    for (int line = 1; line <= lines; ++line) {
        char text[16];
        (void)std::snprintf(text, sizeof text, "%4d  z\r\n", line);
        lines_listed += text;
    }
    // The stamp is the pipe's, of the moment: the header is taken as it came.
    std::size_t body = listing.find("\r\n   1  z\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(same_bytes(lines_listed + trailer, listing.substr(body + 2)));
    EXPECT_TRUE(
        same_bytes("3000 lines read from T.SRC\noutput written to file T.lst\n", result.out));
}

// Whether the process waits in the opening of a FIFO for the other end, as Linux tells.
bool waits_for_fifo_partner(pid_t process) {
    return read_file("/proc/" + std::to_string(process) + "/wchan") == "wait_for_partner";
}

// The link on the way to the source re-pointed while the run waits for its source (a FIFO
// with no writer yet), one way and the other: the listing is made in the directory that the
// source is read from, or not at all, never in the one that the link leads to by then. Here
// the directory no longer stands under the name by the end, so the run fails and leaves both
// directories as they were.
TEST_F(hostile_fs, a_link_re_pointed_mid_run_never_takes_the_listing_elsewhere) {
    struct row {
        const char* name;
        const char* first;  // where the link leads when the run starts, holding the FIFO source
        const char* second; // where it leads once the run waits for the FIFO's writer
    };
    const row rows[] = {
        {"to_the_victims_directory", "u1_w", "victim"},
        {"from_the_victims_directory", "victim", "u1_w"},
    };
    const std::string victims_listing = "root's own listing\r\n\x1a";
    for (const row& each : rows) {
        fs::create_directory("u1_w");
        fs::create_directory("victim");
        fs::create_directory("u1_h");
        ASSERT_EQ(chmod("victim", 0700), 0);
        write_file("victim/T.lst", victims_listing);
        ASSERT_EQ(chmod("victim/T.lst", 0600), 0);
        std::string from = std::string(each.first) + "/T.SRC";
        ASSERT_EQ(mkfifo(from.c_str(), 0600), 0);
        fs::create_symlink(std::string("../") + each.first, "u1_h/d");
        std::vector<std::string> argv = words(emulator);
        argv.push_back(vorlist_path);
        argv.push_back("u1_h/d/T.SRC");
        pid_t child = start_program(argv, child_setup{"/dev/null", "/dev/null"}, 0);
        ASSERT_GT(child, 0);
        bool waiting = false;
        for (int wait = 0; wait < 1000 && !waiting; ++wait) {
            waiting = waits_for_fifo_partner(child);
            if (!waiting) {
                usleep(10000);
            }
        }
        // As `ln -s victim d.new; mv -T d.new d` would.
        fs::create_symlink(std::string("../") + each.second, "u1_h/d.new");
        ASSERT_EQ(rename("u1_h/d.new", "u1_h/d"), 0);
        int writer = open(from.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, "the other user's text\n", 22), 22);
        close(writer);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(waiting) << each.name << ": the run was never seen waiting for the FIFO";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << each.name << " " << status;
        EXPECT_TRUE(same_bytes(victims_listing, read_file("victim/T.lst"))) << each.name;
        EXPECT_EQ(mode_of("victim/T.lst"), 0600u) << each.name;
        EXPECT_EQ(names_in("victim"), std::string(each.first) == "victim" ? "T.SRC T.lst" : "T.lst")
            << each.name;
        EXPECT_EQ(names_in("u1_w"), std::string(each.first) == "u1_w" ? "T.SRC" : "") << each.name;
        fs::remove_all("u1_w");
        fs::remove_all("victim");
        fs::remove_all("u1_h");
    }
}

// The same link, left alone: the source is read and its listing made through it.
TEST_F(hostile_fs, a_source_through_a_link_to_its_directory_is_listed_there) {
    fs::create_directory("work");
    fs::create_directory("home");
    write_x_source("work/T.SRC");
    fs::create_symlink("../work", "home/d");
    run_result result = run("home/d/T.SRC");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(names_in("work"), "T.SRC T.lst");
    EXPECT_EQ(names_in("home"), "d");
    EXPECT_NE(read_file("work/T.lst").find("   1  x\r\n"), std::string::npos);
}

// A listing made where none stood is no more open than its source: 0666, less the group's and
// others' bits that the source denies, less the umask; the owner may always read and write it.
// One that replaces an old listing keeps that one's own mode, whatever the source's. One made in
// place, through this user's link that leads nowhere yet, is made as one beside its source.
TEST_F(hostile_fs, a_new_listing_is_no_more_open_than_its_source) {
    struct row {
        mode_t source;
        mode_t mask;
        mode_t listing;
    };
    const row rows[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0664, 022, 0644},
        {0600, 077, 0600}, {0640, 077, 0600}, {0644, 077, 0600}, {0664, 077, 0600},
        {0666, 002, 0664}, {0604, 0, 0604},   {0751, 022, 0640}, {0444, 022, 0644},
        {0400, 022, 0600}, {0404, 022, 0604}, {0440, 077, 0600}, {0444, 0277, 0400},
    };
    for (const row& each : rows) {
        write_x_source();
        ASSERT_EQ(chmod("T.SRC", each.source), 0);
        mode_t before = umask(each.mask);
        run_result result = run("T.SRC");
        umask(before);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(mode_of("T.lst"), each.listing)
            << std::oct << "source " << each.source << ", umask " << each.mask;
        // Run again over it: the old listing keeps the mode it has.
        ASSERT_EQ(chmod("T.lst", 0604), 0);
        before = umask(each.mask);
        result = run("T.SRC");
        umask(before);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(mode_of("T.lst"), 0604u) << std::oct << "source " << each.source;
        EXPECT_TRUE(same_bytes(x_listing, read_file("T.lst")));
        // Made in place, through this user's link that leads nowhere yet: the same mode.
        fs::remove("T.lst");
        fs::create_symlink("out", "T.lst");
        before = umask(each.mask);
        result = run("T.SRC");
        umask(before);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(same_bytes(x_listing, read_file("out")));
        EXPECT_EQ(mode_of("out"), each.listing)
            << std::oct << "through a link: source " << each.source << ", umask " << each.mask;
        EXPECT_TRUE(fs::is_symlink("T.lst"));
        EXPECT_EQ(names_in(), "T.SRC T.lst out");
        ASSERT_EQ(chmod("T.SRC", 0600), 0);
        fs::remove("T.SRC");
        fs::remove("T.lst");
        fs::remove("out");
    }
}

// A read-only source gives a listing that its owner may still write: a user's second run
// replaces the listing of the first, as any other.
TEST_F(hostile_fs, a_read_only_sources_listing_is_replaced_by_the_next_run) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "another user needs root, and setpriv";
    }
    ASSERT_EQ(chown(".", 1000, 1000), 0);
    write_x_source();
    ASSERT_EQ(chown("T.SRC", 1000, 1000), 0);
    ASSERT_EQ(chmod("T.SRC", 0444), 0);
    mode_t before = umask(022);
    for (int round = 0; round < 2; ++round) {
        run_result result = run_with(user(1000), {"T.SRC"});
        EXPECT_EQ(result.status, 0) << "run " << round << ": " << result.err;
        EXPECT_TRUE(same_bytes(banner, result.err)) << "run " << round;
        EXPECT_TRUE(same_bytes(report, result.out)) << "run " << round;
        EXPECT_TRUE(same_bytes(x_listing, read_file("T.lst"))) << "run " << round;
        EXPECT_EQ(mode_of("T.lst"), 0644u) << "run " << round;
    }
    umask(before);
    EXPECT_EQ(names_in(), "T.SRC T.lst");
}

// A directory's default access list still applies to a new listing, within the source's bits:
// what the list lets others do, the source's mode may only narrow.
TEST_F(hostile_fs, a_new_listing_takes_the_directorys_default_list_within_its_sources_mode) {
    if (std::system("setfacl --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "access lists need setfacl";
    }
    fs::create_directory("shared");
    if (std::system("setfacl -m d:u::rw-,d:g::rw-,d:o::r-- shared 2>/dev/null") != 0) {
        GTEST_SKIP() << "this file system takes no access lists";
    }
    write_x_source("shared/T.SRC");
    ASSERT_EQ(chmod("shared/T.SRC", 0640), 0);
    mode_t before = umask(077);
    run_result result = run("shared/T.SRC");
    umask(before);
    EXPECT_EQ(result.status, 0) << result.err;
    // The list's group and others' entries, cut by the source's 0640; the umask is not applied
    // where a default list is.
    EXPECT_EQ(mode_of("shared/T.lst"), 0640u);
}

// A reader of the FIFO, opened without waiting for a writer: its descriptor, or -1.
int open_reader(const char* fifo) {
    return open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// What the FIFO's reader can read now, without waiting.
std::string read_now(int reader) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(reader, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// In a directory that all may write and that has the sticky bit (as /tmp), a listing that
// another user may have put there for root's run is refused, touching nothing: another user's
// file (replaced, it would be handed to them), a file of two names, a FIFO (they would read
// it). The directory's owner's file and the runner's own are listed as anywhere; so are all of
// them in a plain directory, by today's rules. The same holds where the directory cannot be
// held open (one that may be searched but not read, where the system has no O_PATH or
// O_SEARCH), and the names are reached as they stand.
TEST_F(hostile_fs, a_listing_name_planted_in_a_shared_sticky_directory_is_refused) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "other users' files need root";
    }
    enum class planted { file, fifo, second_name };
    struct row {
        const char* name;
        planted kind;
        uid_t owner;          // of the planted listing
        uid_t directory_user; // the directory's owner
        bool sticky;
        bool refused;
    };
    const row rows[] = {
        {"another_users_file", planted::file, 1000, 0, true, true},
        {"another_users_fifo", planted::fifo, 1000, 0, true, true},
        {"another_users_second_name", planted::second_name, 1000, 0, true, true},
        {"roots_own_file_of_two_names", planted::second_name, 0, 0, true, true},
        {"the_directory_owners_file", planted::file, 1000, 1000, true, false},
        {"roots_own_file", planted::file, 0, 0, true, false},
        {"another_users_file_in_a_plain_directory", planted::file, 1000, 0, false, false},
        {"another_users_second_name_in_a_plain_directory", planted::second_name, 1000, 0, false,
         false},
    };
    fs::create_directory("home");
    ASSERT_EQ(chown("home", 1000, 1000), 0);
    const std::string theirs = "the other user's own text\n";
    const std::string shared_listing = "\r\n"
                                       "**************************************************\r\n"
                                       "FILE:  shared/T.SRC          14-MAR-1990   9:25  \r\n"
                                       "**************************************************\r\n"
                                       "   1  x\r\n"
                                       "\r\n\x1a";
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "the directory held" : "the directory not held, by permission");
        for (const row& each : rows) {
            fs::create_directory("shared");
            ASSERT_EQ(chown("shared", each.directory_user, each.directory_user), 0);
            ASSERT_EQ(chmod("shared", each.sticky ? 01777 : 0777), 0);
            write_x_source("shared/T.SRC");
            ASSERT_EQ(chmod("shared/T.SRC", 0600), 0);
            int reader = -1;
            if (each.kind == planted::fifo) {
                ASSERT_EQ(mkfifo("shared/T.lst", 0622), 0);
                reader = open_reader("shared/T.lst");
                ASSERT_GE(reader, 0);
            } else if (each.kind == planted::second_name) {
                write_file("home/KEPT", theirs);
                ASSERT_EQ(chown("home/KEPT", each.owner, each.owner), 0);
                ASSERT_EQ(link("home/KEPT", "shared/T.lst"), 0);
            } else {
                write_file("shared/T.lst", theirs);
            }
            ASSERT_EQ(lchown("shared/T.lst", each.owner, each.owner), 0);
            run_result result = held
                                    ? run("shared/T.SRC")
                                    : run_with({"env", "VORLIST_FAULT=open_directory:1:permission"},
                                               {"shared/T.SRC"}, faulty_path);
            std::string read_by_them = reader >= 0 ? read_now(reader) : "";
            if (reader >= 0) {
                close(reader);
            }
            struct stat after {};
            ASSERT_EQ(lstat("shared/T.lst", &after), 0) << each.name;
            EXPECT_EQ(after.st_uid, each.owner) << each.name;
            if (each.refused) {
                EXPECT_EQ(result.status, 1) << each.name;
                EXPECT_TRUE(same_bytes(banner + "output file open error\n", result.err))
                    << each.name;
                EXPECT_TRUE(same_bytes("", result.out)) << each.name;
                if (each.kind == planted::fifo) {
                    EXPECT_TRUE(same_bytes("", read_by_them)) << each.name;
                } else {
                    EXPECT_TRUE(same_bytes(theirs, read_file("shared/T.lst"))) << each.name;
                }
            } else {
                EXPECT_EQ(result.status, 0) << each.name << result.err;
                EXPECT_TRUE(same_bytes(banner, result.err)) << each.name;
                EXPECT_TRUE(same_bytes(shared_listing, read_file("shared/T.lst"))) << each.name;
            }
            EXPECT_EQ(names_in("shared"), "T.SRC T.lst") << each.name;
            fs::remove_all("shared");
            fs::remove("home/KEPT");
        }
    }
}

// A FIFO as the listing, anywhere: with no reader the run fails at once rather than waiting
// for one; with a reader, the reader gets the whole listing.
TEST_F(hostile_fs, a_fifo_listing_is_written_to_its_reader_or_fails_at_once) {
    write_x_source();
    ASSERT_EQ(mkfifo("T.lst", 0600), 0);
    run_result alone = run_with({"timeout", "20"}, {"T.SRC"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_TRUE(same_bytes(banner + "output file open error\n", alone.err));
    EXPECT_TRUE(same_bytes("", alone.out));

    int reader = open_reader("T.lst");
    ASSERT_GE(reader, 0);
    run_result read = run_with({"timeout", "20"}, {"T.SRC"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(same_bytes(banner, read.err));
    EXPECT_TRUE(same_bytes(report, read.out));
    EXPECT_TRUE(same_bytes(x_listing, read_now(reader)));
    close(reader);
    EXPECT_EQ(names_in(), "T.SRC T.lst");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The signals that the first round of handlers left out, each sent mid-run: the power's, the
// system call's, every real-time signal, and those that dump core (sent by another program, as
// kill does): the new file goes, the old listing stays, and the run ends by that signal, with
// its core where that is its default (none here, as the limit is 0). Ignored from the start, a
// signal stays ignored.
TEST_F(hostile_fs, every_other_signal_that_ends_the_run_removes_its_new_file) {
    if (!emulator.empty()) {
        GTEST_SKIP() << "qemu-user passes the real-time and fault signals on to the program "
                        "by a numbering of its own: on the build's own processor only";
    }
    std::vector<int> numbers = {SIGSYS, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
#if defined(SIGPWR)
    numbers.push_back(SIGPWR);
#endif
#if defined(SIGSTKFLT)
    numbers.push_back(SIGSTKFLT);
#endif
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        numbers.push_back(number);
    }
    for (int number : numbers) {
        // A sanitizer's run-time puts its own handler in for the faults whatever was ignored.
        bool faults = number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL;
        for (bool ignored : {false, true}) {
            if (!(ignored && sanitized && faults)) {
                send_mid_run(number, ignored);
            }
        }
    }
}

// Has the user of that number open the file for reading only and lock it (flock), and hold the
// lock until the process is ended: its process id, once the lock is held; or -1.
pid_t hold_lock_as(uid_t number, const char* name) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        int fd = -1;
        if (setgroups(0, nullptr) == 0 && setgid(number) == 0 && setuid(number) == 0) {
            fd = open(name, O_RDONLY | O_CLOEXEC);
        }
        char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char held = 'n';
    bool told = holder > 0 && read(ready[0], &held, 1) == 1;
    close(ready[0]);
    if (holder > 0 && (!told || held != 'y')) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        return -1;
    }
    return holder;
}

void end_holder(pid_t holder) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// A listing written in place that another user, who may only read it, keeps locked is waited
// for a while, then refused, untouched: a lock is no way to hold the run up for good. The
// faulty build's pauses take no time here.
TEST_F(hostile_fs, a_listing_locked_by_a_reader_for_good_is_refused_untouched) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "another user needs root";
    }
    write_x_source();
    write_file("T.lst", old_listing);
    ASSERT_EQ(link("T.lst", "other"), 0);
    ASSERT_EQ(chmod("T.lst", 0644), 0);
    pid_t holder = hold_lock_as(1000, "T.lst");
    ASSERT_GT(holder, 0);
    run_result result = run_with({"env", "VORLIST_FAULT=pause:*"}, {"T.SRC"}, faulty_path);
    end_holder(holder);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(banner + "output file open error\n", result.err));
    EXPECT_TRUE(same_bytes("", result.out));
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_in(), "T.SRC T.lst other");
}

// A listing that leads to a device is written without a lock: another user who holds one on
// the device (anyone may open /dev/null) holds up no run.
TEST_F(hostile_fs, a_listing_that_leads_to_a_device_is_written_whoever_locks_it) {
    if (!as_root_with_setpriv()) {
        GTEST_SKIP() << "another user needs root";
    }
    write_x_source();
    fs::create_symlink("/dev/null", "T.lst");
    pid_t holder = hold_lock_as(1000, "/dev/null");
    ASSERT_GT(holder, 0);
    run_result result = run_with({"timeout", "20"}, {"T.SRC"});
    end_holder(holder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(same_bytes(banner, result.err));
    EXPECT_TRUE(same_bytes(report, result.out));
    EXPECT_TRUE(fs::is_symlink("T.lst"));
    EXPECT_EQ(names_in(), "T.SRC T.lst");
}

// A listing of two names is written in place. Runs of two sources that list to it, three of
// each at once, a few rounds: they take turns, and the listing is always one run's whole
// listing, never a mix of several, nor one cut by another's start.
TEST_F(hostile_fs, runs_writing_one_listing_in_place_take_turns) {
    // Two sources of lines all alike, of the same listing name, and their listings.
    struct alike {
        const char* name;
        const char* line;
        int count;
    };
    std::vector<std::string> whole;
    for (const alike& each : {alike{"X.SRC", "source text of the listing\n", 150000},
                              alike{"X.ASM", "asm\n", 110000}}) {
        std::string text = write_lines(each.name, each.line, each.count, march_14_1990);
        whole.push_back(reference_listing(text, each.name, "14-MAR-1990   9:25"));
    }
    write_file("X.lst", old_listing);
    ASSERT_EQ(link("X.lst", "other"), 0);
    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> runs;
        for (int run = 0; run < 6; ++run) {
            std::vector<std::string> argv = words(emulator);
            argv.push_back(vorlist_path);
            argv.push_back(run % 2 == 0 ? "X.SRC" : "X.ASM");
            runs.push_back(start_program(argv, child_setup{"/dev/null", "/dev/null"}, 0));
        }
        for (pid_t run : runs) {
            ASSERT_GT(run, 0);
            int status = 0;
            ASSERT_EQ(waitpid(run, &status, 0), run);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::string listing = read_file("X.lst");
        EXPECT_TRUE(listing == whole[0] || listing == whole[1])
            << "round " << round << ": " << listing.size() << " bytes, "
            << std::count(listing.begin(), listing.end(), '\0') << " NUL bytes";
        EXPECT_EQ(file_number("X.lst"), file_number("other"));
        EXPECT_EQ(names_in(), "X.ASM X.SRC X.lst other");
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vorlist_path = fs::absolute(argc > 1 ? argv[1] : VORLIST_PATH).string();
    faulty_path = fs::absolute(FAULTY_PATH).string();
    if (const char* runner = std::getenv("VORLIST_EMULATOR")) {
        emulator = std::string(runner) + " ";
    }
    set_env("TZ", "UTC");
    // The other users that root plays must be able to start vorlist, and an emulator reads the
    // program as that user: a copy of it where everyone may read it, whatever folder the build
    // is in.
    fs::path copy;
    if (geteuid() == 0) {
        copy = fs::temp_directory_path() / ("vorlist-hostile-bin-" + std::to_string(getpid()));
        fs::create_directories(copy);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(vorlist_path, copy / "vorlist", fs::copy_options::overwrite_existing);
        vorlist_path = (copy / "vorlist").string();
    }
    int failed = RUN_ALL_TESTS();
    if (!copy.empty()) {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
    }
    return failed;
}
