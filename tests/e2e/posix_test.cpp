// The cases that the Windows build leaves out: what POSIX systems have (links, /dev/full,
// permissions and owners, access lists, file size limits, small file systems of the test's
// own) and the stamp in the zone that TZ names. In DOSBox the host's build runs them too, each
// that DOS does not have skipped with its reason.
#include "fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

#include "process.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Windows takes the zone from the system instead: windows_test.cpp.
TEST_F(end_to_end, the_stamp_is_in_local_time) {
    EXPECT_NE(listing_under_tz("XST-5").find("FILE:  T.SRC          14-MAR-1990   14:25  \r\n"),
              std::string::npos);
}

TEST_F(end_to_end, help_and_version_to_a_full_standard_output_are_reported) {
    if (on_dos()) {
        GTEST_SKIP() << "DOS has no /dev/full";
    }
    for (const char* arguments : {"--help", "--version"}) {
        run_result result = run({arguments}, "/dev/full");
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_TRUE(same_bytes("standard output write error\n", result.err)) << arguments;
    }
}

TEST_F(end_to_end, a_listing_linked_to_the_source_is_never_written) {
    write_file("T.SRC", "keep me\n");
    fs::create_symlink("T.SRC", "T.lst");
    expect_failure(run({"T.SRC"}), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.SRC")));

    fs::remove("T.lst");
    fs::create_hard_link("T.SRC", "T.lst");
    expect_failure(run({"T.SRC"}), "output file is input file\n");
    EXPECT_TRUE(same_bytes("keep me\n", read_file("T.SRC")));
}

TEST_F(end_to_end, a_full_disk_is_reported) {
    write_file("T.SRC", "x\n");
    fs::create_symlink("/dev/full", "T.lst");
    expect_failure(run({"T.SRC"}), "output file write error\n");
}

TEST_F(end_to_end, a_full_standard_output_is_reported) {
    write_file("T.SRC", "x\n");
    run_result result = run({"T.SRC"}, "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(banner + "standard output write error\n", result.err));
}

TEST_F(end_to_end, a_file_size_limit_fails_the_write_and_keeps_the_old_listing) {
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    file_size_limit = 32 * 1024;
    run_result result = run({"T.SRC"});
    file_size_limit = -1;
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A small file system of the test's own, which the listing does not fit: as root only.
TEST_F(end_to_end, a_full_file_system_keeps_the_old_listing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    fs::create_directory("small");
    if (run_program({"mount", "-t", "tmpfs", "-o", "size=64k", "vorlist-test", "small"},
                    child_setup{"", "/dev/null", -1}) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    write_file("small/T.SRC", many_lines());
    write_file("small/T.lst", old_listing);
    run_result result = run({"small/T.SRC"});
    fs::current_path("small");
    std::string names = names_here();
    std::string listing = read_file("T.lst");
    fs::current_path("..");
    EXPECT_EQ(run_program({"umount", "small"}, child_setup{}), 0);
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, listing));
    EXPECT_EQ(names, "T.SRC T.lst");
}

mode_t mode_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return info.st_mode & 07777;
}

TEST_F(end_to_end, a_new_listing_keeps_the_old_ones_permissions) {
    write_file("T.SRC", "x\n");
    mode_t old_mask = umask(022);
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    EXPECT_EQ(mode_of("T.lst"), 0644u) << "a new listing: the usual mode under the umask";
    ASSERT_EQ(chmod("T.lst", 0640), 0);
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    umask(old_mask);
    EXPECT_EQ(mode_of("T.lst"), 0640u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// Links are written through: a link keeps pointing where it points, and every name of a file
// with more than one shows the new listing.
TEST_F(end_to_end, links_to_a_listing_are_written_through) {
    fs::create_directory("elsewhere");
    write_file("T.SRC", "new\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("elsewhere/REAL.lst", old_listing);
    fs::create_symlink("elsewhere/REAL.lst", "T.lst");
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    EXPECT_TRUE(fs::is_symlink("T.lst"));
    EXPECT_TRUE(same_bytes(header + "   1  new\r\n" + trailer, read_file("elsewhere/REAL.lst")));

    fs::remove("T.lst");
    fs::create_hard_link("elsewhere/REAL.lst", "T.lst");
    write_file("T.SRC", "newer\n");
    set_mtime("T.SRC", march_14_1990);
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  newer\r\n" + trailer, read_file("elsewhere/REAL.lst")));
    EXPECT_TRUE(fs::equivalent("T.lst", "elsewhere/REAL.lst"));
}

// Whether setpriv, which runs a command as another user, is there to run.
bool setpriv_runs() {
    return run_program({"setpriv", "--version"}, child_setup{"/dev/null", "/dev/null", -1}) == 0;
}

// What a user may and may not write, as a user who is not root; as root, through setpriv as
// the user nobody, with a copy of vorlist where nobody may read it (an emulator reads the
// program as that user), or not at all where that cannot be done.
class as_plain_user {
  public:
    explicit as_plain_user(const char* who = "--reuid=65534 --regid=65534 --clear-groups")
        : saved_path(vorlist_path), copy(fs::current_path().string() + ".bin") {
        if (geteuid() != 0) {
            ready = true;
            return;
        }
        if (!setpriv_runs()) {
            return;
        }
        fs::create_directories(copy);
        fs::permissions(copy, fs::perms::all);
        fs::copy_file(vorlist_path, copy / "vorlist");
        vorlist_path = (copy / "vorlist").string();
        std::istringstream words(who);
        run_prefix = {"setpriv"};
        for (std::string word; words >> word;) {
            run_prefix.push_back(word);
        }
        ready = true;
    }
    ~as_plain_user() {
        run_prefix.clear();
        vorlist_path = saved_path;
        std::error_code ignored;
        fs::remove_all(copy, ignored);
    }
    as_plain_user(const as_plain_user&) = delete;
    as_plain_user& operator=(const as_plain_user&) = delete;
    bool ready = false;

  private:
    std::string saved_path;
    fs::path copy;
};

TEST_F(end_to_end, a_read_only_listing_is_refused_before_anything_is_read) {
    write_file("T.SRC", "x\n");
    write_file("T.lst", old_listing);
    ASSERT_EQ(chmod(".", 0777), 0);
    ASSERT_EQ(chmod("T.lst", 0444), 0);
    run_result result{};
    {
        as_plain_user user;
        if (!user.ready) {
            GTEST_SKIP() << "no way to run as a plain user";
        }
        result = run({"T.SRC"});
    }
    expect_failure(result, "output file open error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(mode_of("T.lst"), 0444u);
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// As root, which reads every file, through setpriv as nobody. The same user first lists the
// source while it may read it, so that the failure is the source's own permission.
TEST_F(end_to_end, an_unreadable_source_fails_at_the_first_check) {
    write_file("T.SRC", "x\n");
    ASSERT_EQ(chmod(".", 0777), 0);
    as_plain_user user;
    if (!user.ready) {
        GTEST_SKIP() << "no way to run as a plain user";
    }
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    fs::remove("T.lst");
    fs::permissions("T.SRC", fs::perms::none);
    expect_failure(run({"T.SRC"}), "input  file   error\n");
    EXPECT_FALSE(file_exists("T.lst"));
}

TEST_F(end_to_end, a_writable_listing_in_a_closed_directory_is_written_in_place) {
    fs::create_directory("closed");
    write_file("closed/T.SRC", "x\n");
    set_mtime("closed/T.SRC", march_14_1990);
    write_file("closed/T.lst", old_listing);
    ASSERT_EQ(chmod("closed/T.lst", 0666), 0);
    ASSERT_EQ(chmod("closed", 0555), 0);
    run_result result{};
    {
        as_plain_user user;
        if (!user.ready) {
            GTEST_SKIP() << "no way to run as a plain user";
        }
        result = run({"closed/T.SRC"});
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes("\r\n**************************************************\r\n"
                           "FILE:  closed/T.SRC          14-MAR-1990   9:25  \r\n"
                           "**************************************************\r\n"
                           "   1  x\r\n\r\n\x1a",
                           read_file("closed/T.lst")));
}

struct owner_facts {
    uid_t owner;
    gid_t group;
    mode_t mode;
    ino_t file;
};

owner_facts owner_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(stat(name, &info), 0) << name;
    return {info.st_uid, info.st_gid, info.st_mode & 07777, info.st_ino};
}

// A listing keeps its owner, its group and its permission bits (set-id and sticky bits
// aside), whoever updates it: replaced where the new file can be given them, written in place
// where it cannot. As root, which can give any file to anyone, through setpriv as others.
TEST_F(end_to_end, a_listing_keeps_its_owner_group_and_mode_whoever_updates_it) {
    if (geteuid() != 0 || !setpriv_runs()) {
        GTEST_SKIP() << "files of other users need root, and setpriv";
    }
    const std::string listing = header + "   1  x\r\n" + trailer;
    struct row {
        const char* name;
        const char* who; // setpriv's arguments, or "" for root itself
        owner_facts old;
        owner_facts expected;
        bool in_place;
    };
    const row rows[] = {
        // user 1000 of group 2000 updates user 1001's listing, shared in that group
        {"group_shared",
         "--reuid=1000 --regid=1000 --groups=2000",
         {1001, 2000, 0660, 0},
         {1001, 2000, 0660, 0},
         true},
        // a user's own listing in one of their groups, not their first one
        {"own_in_another_group",
         "--reuid=1000 --regid=1000 --groups=2000",
         {1000, 2000, 0640, 0},
         {1000, 2000, 0640, 0},
         false},
        {"users_listing_updated_by_root", "", {1000, 1000, 0640, 0}, {1000, 1000, 0640, 0}, false},
        {"set_id_bits_dropped", "", {1000, 1000, 06777, 0}, {1000, 1000, 0777, 0}, false},
    };
    ASSERT_EQ(chmod(".", 0777), 0);
    for (const row& each : rows) {
        write_file("T.SRC", "x\n");
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        ASSERT_EQ(chown("T.lst", each.old.owner, each.old.group), 0);
        ASSERT_EQ(chmod("T.lst", each.old.mode), 0);
        ino_t before = owner_of("T.lst").file;
        run_result result{};
        if (each.who[0] != '\0') {
            as_plain_user user(each.who);
            result = run({"T.SRC"});
        } else {
            result = run({"T.SRC"});
        }
        EXPECT_EQ(result.status, 0) << each.name << result.err;
        EXPECT_TRUE(same_bytes(listing, read_file("T.lst"))) << each.name;
        owner_facts after = owner_of("T.lst");
        EXPECT_EQ(after.owner, each.expected.owner) << each.name;
        EXPECT_EQ(after.group, each.expected.group) << each.name;
        EXPECT_EQ(after.mode, each.expected.mode) << each.name;
        EXPECT_EQ(after.file == before, each.in_place) << each.name;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.name;
        fs::remove("T.lst");
    }
}

#if defined(__linux__)
// A new listing is made as any new file is, so that a directory's default access list gives
// it what it gives every new file there: the group bits, which show the list's mask, rw-.
TEST_F(end_to_end, a_new_listing_takes_the_directorys_default_access_list) {
    fs::create_directory("shared");
    // user::rwx user:1000:rw- group::r-x mask::rwx other::r-x, as the system keeps it: a
    // version, then for each entry its tag, its permissions and its user or group.
    const unsigned char acl[] = {2,    0,    0,    0,    1,    0,    7,    0,    0xff, 0xff, 0xff,
                                 0xff, 2,    0,    6,    0,    0xe8, 3,    0,    0,    4,    0,
                                 5,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,    7,    0,    0xff,
                                 0xff, 0xff, 0xff, 0x20, 0,    5,    0,    0xff, 0xff, 0xff, 0xff};
    if (setxattr("shared", "system.posix_acl_default", acl, sizeof acl, 0) != 0) {
        GTEST_SKIP() << "no access lists on this file system";
    }
    write_file("shared/T.SRC", "x\n");
    mode_t old_mask = umask(022);
    run_result result = run({"shared/T.SRC"});
    write_file("shared/OTHER", "");
    umask(old_mask);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(mode_of("shared/T.lst") & 0070u, 0060u);
    EXPECT_EQ(mode_of("shared/T.lst"), mode_of("shared/OTHER"));
}
#endif

// Until it has the old listing's permissions, the new one is for its owner's eyes only, even
// under a umask that lets others read new files.
TEST_F(end_to_end, the_new_listing_is_private_until_it_has_the_old_ones_mode) {
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    ASSERT_EQ(chmod("T.lst", 0600), 0);
    mode_t old_mask = umask(022);
    run_result result = run_faulty("", "", "pass_facts:1");
    umask(old_mask);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    int found = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("T.lst.", 0) == 0) {
            ++found;
            EXPECT_EQ(mode_of(name.c_str()), 0600u) << name;
        }
    }
    EXPECT_EQ(found, 1) << names_here();
}

// In a mount namespace of this process's own, a tmpfs of 64 KB and 8 inodes on "small", with
// copies of T.SRC and T.lst, then every inode and the space taken, and vorlist run on it there.
// What the run left goes beside "small": its status, output and error, the names it left (the
// fillers aside, each followed by a blank) and the listing. 0, or the number of the step that
// failed.
int run_on_a_full_file_system() {
#if defined(__linux__)
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("vorlist-test", "small", "tmpfs", 0, "size=64k,nr_inodes=8") != 0) {
        return 99;
    }
    std::error_code error;
    for (const char* name : {"T.SRC", "T.lst"}) {
        if (!fs::copy_file(name, fs::path("small") / name, error)) {
            return 98;
        }
    }
    if (chdir("small") != 0) {
        return 98;
    }
    for (int i = 0;; ++i) {
        int filler = open(("F" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (filler < 0) {
            break;
        }
        close(filler);
    }
    write_file("FULL", std::string(100000, '\0'));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
        if (names.back().rfind("T.lst.", 0) == 0) {
            return 97;
        }
    }
    run_result result = run({"T.SRC"});
    write_file("../status", std::to_string(result.status) + "\n");
    write_file("../out", result.out);
    write_file("../err", result.err);
    names.clear();
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string left;
    for (const std::string& name : names) {
        left += name[0] == 'F' ? "" : name + " ";
    }
    write_file("../names", left);
    return fs::copy_file("T.lst", "../after.lst", error) ? 0 : 96;
#else
    return 99;
#endif
}

// A file system with no inode and no space left: no new file can be made, so the run is
// refused before anything is read, and the old listing stays. In a mount namespace of the
// test's own, so that nothing stays mounted whatever happens; as root only.
TEST_F(end_to_end, a_file_system_without_a_free_inode_refuses_and_keeps_the_old_listing) {
    if (geteuid() != 0 ||
        run_program({"unshare", "-m", "true"}, child_setup{"", "/dev/null", -1}) != 0) {
        GTEST_SKIP() << "a mount namespace and a small file system need root";
    }
    write_file("T.SRC", many_lines());
    write_file("T.lst", old_listing);
    fs::create_directory("small");
    pid_t child = fork();
    if (child == 0) {
        _exit(run_on_a_full_file_system());
    }
    int ran = 0;
    ASSERT_EQ(waitpid(child, &ran, 0), child);
    ASSERT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << "set-up failed: " << ran;
    EXPECT_TRUE(same_bytes("1\n", read_file("status")));
    EXPECT_TRUE(same_bytes(banner + "output file open error\n", read_file("err")));
    EXPECT_TRUE(same_bytes("", read_file("out")));
    EXPECT_TRUE(same_bytes("T.SRC T.lst ", read_file("names")));
    EXPECT_TRUE(same_bytes(old_listing, read_file("after.lst")));
}

} // namespace
