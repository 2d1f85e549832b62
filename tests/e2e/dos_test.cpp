// What only DOS does, run in DOSBox (each test skipped elsewhere): names in any case, the command
// tail split at blanks and tabs, too little memory, old versions, the old listing set aside,
// full FAT directories and disks, the new files' names, and Ctrl-C.
#include "fixture.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// DOS: names in any case and spelling lead to the one file, and the command tail is split at
// blanks and tabs.

TEST_F(end_to_end, on_dos_a_listing_name_in_another_case_is_still_the_source) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS takes names in any case";
    }
    fs::create_directory("SUB");
    write_file("X.lst", "keep me\n");
    write_file("SUB/X.lst", "keep me too\n");
    for (const char* name : {"X.LST", "x.lst", "SUB\\X.LST", "sub/x.LsT", "C:X.LST"}) {
        expect_failure(run({name}), "output file is input file\n");
    }
    EXPECT_TRUE(same_bytes("keep me\n", read_file("X.lst")));
    EXPECT_TRUE(same_bytes("keep me too\n", read_file("SUB/X.lst")));
}

TEST_F(end_to_end, on_dos_blanks_and_tabs_part_the_arguments) {
    if (!on_dos()) {
        GTEST_SKIP() << "elsewhere a program gets its arguments already split";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    run_result result = run({"  \t T.SRC \t "});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    result = run({"T.SRC\tT.SRC"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + usage), result.err));
}

// Many times the stream's buffer, with every kind of line: the same bytes as the host's build.
TEST_F(end_to_end, on_dos_a_source_of_megabytes_is_listed_as_on_the_host) {
    if (!on_dos()) {
        GTEST_SKIP() << "compares VORLIST.COM with the host's build";
    }
    std::string source;
    unsigned seed = 12345;
    const char parts[][12] = {"word ",        "\t", "x\tyz ",   "\r\n",     "\n",
                              "\x01\x7f\xe9", "\r", "12345678", "        ", "\t\t\t\t\t\t\t\t"};
    while (source.size() < 2500000) {
        seed = seed * 1103515245u + 12345u;
        source += parts[(seed >> 16) % 10];
    }
    source += std::string(2000, 'L') + "\n\x1a" + "after the end\n";
    write_file("BIG.SRC", source);
    set_mtime("BIG.SRC", march_14_1990);
    fs::create_directory("host");
    write_file("host/BIG.SRC", source);
    set_mtime("host/BIG.SRC", march_14_1990);
    run_result result = run({"BIG.SRC"});
    fs::current_path("host");
    std::string saved = dos_build;
    dos_build.clear();
    run_result host = run({"BIG.SRC"});
    dos_build = saved;
    fs::current_path("..");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(host.status, 0);
    EXPECT_TRUE(same_bytes(with_cr_lf(host.out), result.out));
    std::string listing = read_file("BIG.lst");
    EXPECT_GT(listing.size(), 2500000u);
    EXPECT_TRUE(read_file("host/BIG.lst") == listing) << "the listings differ";
}

// DOS loads a .COM into whatever memory is free, if only its image fits; VORLIST.COM needs
// about 52 KB, all within its one segment.
TEST_F(end_to_end, on_dos_too_little_memory_is_refused_before_anything_is_written) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS gives a program less memory than it needs";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    for (const char* kilobytes : {"/20", "/40", "/51"}) {
        dos_memory = kilobytes;
        run_result result = run({"T.SRC"});
        dos_memory.clear();
        EXPECT_EQ(result.status, 1) << kilobytes;
        EXPECT_TRUE(same_bytes("not enough memory\r\n", result.err)) << kilobytes;
        EXPECT_TRUE(same_bytes("", result.out)) << kilobytes;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << kilobytes;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << kilobytes;
    }
    dos_memory = "/60";
    run_result result = run({"T.SRC"});
    dos_memory.clear();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
}

// DOS before 3.0 has neither 5Bh nor 60h: refused at once, before the banner, and nothing
// written. DOS 1, which reports 0, has no standard error: the message goes to the console. A
// DOS without 5Bh is refused when the call comes back not done.
TEST_F(end_to_end, on_dos_a_version_before_3_is_refused_before_anything_is_written) {
    if (!on_dos()) {
        GTEST_SKIP() << "DOSBox's shell sets the DOS version that a program is told";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    struct row {
        const char* version;
        const char* out;
        const char* err;
    };
    for (const row& each : {row{"2 11", "", "incorrect DOS version\r\n"},
                            row{"0 0", "incorrect DOS version\r\n", ""}}) {
        dos_setup = std::string("ver set ") + each.version;
        run_result result = run({"T.SRC"});
        dos_setup.clear();
        EXPECT_EQ(result.status, 1) << each.version;
        EXPECT_TRUE(same_bytes(each.err, result.err)) << each.version;
        EXPECT_TRUE(same_bytes(each.out, result.out)) << each.version;
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.version;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.version;
    }
    // A DOS that reports a later version yet passes over 5Bh, as ERR2.COM /N makes it.
    dos_memory = "/N";
    expect_failure(run({"T.SRC"}), "incorrect DOS version\n");
    dos_memory.clear();
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
    dos_setup = "ver set 3 0";
    run_result result = run({"T.SRC"});
    dos_setup.clear();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
}

// DOS renames no file over another: the old listing goes aside under a backup name, the new
// one takes its name, and the backup goes. Each of those steps failing, in the real DOS code,
// through FAULTY.COM's renames and removals.
TEST_F(end_to_end, on_dos_a_listing_set_aside_comes_back_or_the_new_one_stands_whole) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS sets the old listing aside";
    }
    const std::string& new_listing = fault_listing;
    struct row {
        const char* fault;
        bool old;            // an old listing there before
        const char* stale;   // a backup that a killed run left, or ""
        int status;          // "output file write error" for 1
        const char* listing; // T.lst after: "old", "new" or "" for none
        const char* names;   // all the names after
        const char* backup;  // the old listing's name where it is kept beside, or ""
    };
    const row rows[] = {
        {"", true, "", 0, "new", "T.SRC T.lst", ""},
        {"", false, "", 0, "new", "T.SRC T.lst", ""},
        // the old listing cannot be set aside, or without one, the new one not renamed
        {"rename:1", true, "", 1, "old", "T.SRC T.lst", ""},
        {"rename:1", false, "", 1, "", "T.SRC", ""},
        // the new one cannot take its name: the old one comes back
        {"rename:2", true, "", 1, "old", "T.SRC T.lst", ""},
        // nor can the old one come back: the new one stands whole, the old one beside it
        {"rename:2,rename:3", true, "", 1, "new", "T.$B0 T.SRC T.lst", "T.$B0"},
        // the backup is not removed: the run is done, and the old listing stays beside
        {"remove:1", true, "", 0, "new", "T.$B0 T.SRC T.lst", "T.$B0"},
        // a backup left by a killed run stays as it is, and the next name is taken
        {"", true, "T.$B0", 0, "new", "T.$B0 T.SRC T.lst", ""},
        {"rename:2", true, "T.$B0", 1, "old", "T.$B0 T.SRC T.lst", ""},
    };
    const std::string stale = "a backup of long ago\r\n";
    for (const row& each : rows) {
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        std::string context = std::string(each.fault) + (each.old ? " old" : "") + each.stale;
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        if (each.old) {
            write_file("T.lst", old_listing);
        }
        if (each.stale[0] != '\0') {
            write_file(each.stale, stale);
        }
        run_result result = run_faulty(each.fault, "");
        EXPECT_EQ(result.status, each.status) << context;
        EXPECT_TRUE(same_bytes(
            console(banner + (each.status == 0 ? "" : "output file write error\n")), result.err))
            << context;
        std::string listing = each.listing;
        if (!listing.empty()) {
            EXPECT_TRUE(
                same_bytes(listing == "old" ? old_listing : new_listing, read_file("T.lst")))
                << context;
        }
        EXPECT_EQ(names_here(), each.names) << context;
        if (each.backup[0] != '\0') {
            EXPECT_TRUE(same_bytes(old_listing, read_file(each.backup))) << context;
        }
        if (each.stale[0] != '\0') {
            EXPECT_TRUE(same_bytes(stale, read_file(each.stale))) << context;
        }
    }
}

// DOS has no directory permissions: a new file that cannot be made beside the listing, as in a
// full root directory (224 slots on a 1.44 MB floppy), refuses the run before anything is read,
// with or without space on the disk, and changes nothing.
TEST_F(end_to_end, on_dos_a_full_root_directory_refuses_and_changes_nothing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full root directory is posed on a FAT image in DOSBox";
    }
    for (bool old : {true, false}) {
        for (long bytes_free : {-1L, 0L}) {
            write_file("T.SRC", fault_source);
            if (old) {
                write_file("T.lst", old_listing);
            }
            run_result result{};
            {
                on_fat_image image(0, bytes_free);
                result = run({"T.SRC"});
            }
            std::string context =
                std::string(old ? "old listing, " : "") + (bytes_free < 0 ? "space" : "no space");
            expect_failure(result, "output file open error\n");
            EXPECT_TRUE(same_bytes(fault_source, read_file("T.SRC"))) << context;
            if (old) {
                EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << context;
            }
            EXPECT_EQ(names_here(), old ? "T.SRC T.lst" : "T.SRC") << context;
            fs::remove("T.lst");
        }
    }
}

// One slot left: the new file takes it, and DOSBox's rename needs one more, where real DOS
// renames in the slot it has; the old listing then stays as it was.
TEST_F(end_to_end, on_dos_a_root_directory_with_one_free_slot_keeps_the_old_listing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full root directory is posed on a FAT image in DOSBox";
    }
    write_file("T.SRC", fault_source);
    write_file("T.lst", old_listing);
    run_result result{};
    {
        on_fat_image image(1, -1);
        result = run({"T.SRC"});
    }
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// A full disk, for real: a FAT image with two clusters free, and a listing of 24 KB. The write
// that finds the disk full fails the run; the new file goes, and the old listing stays.
TEST_F(end_to_end, on_dos_a_full_disk_fails_the_write_and_keeps_the_old_listing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full disk is posed on a FAT image in DOSBox";
    }
    std::string source;
    for (int i = 0; i < 3000; ++i) {
        source += "z\n";
    }
    for (bool old : {true, false}) {
        write_file("T.SRC", source);
        if (old) {
            write_file("T.lst", old_listing);
        }
        run_result result{};
        {
            on_fat_image image(-1, 1024);
            result = run({"T.SRC"});
        }
        expect_failure(result, "output file write error\n");
        if (old) {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), old ? "T.SRC T.lst" : "T.SRC") << old;
        fs::remove("T.lst");
    }
}

// No free cluster at all: DOSBox would report every write done and put the listing's bytes
// over the directory. Refused before the source is read, and nothing changes.
TEST_F(end_to_end, on_dos_a_disk_without_a_free_cluster_refuses_and_keeps_the_old_listing) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full disk is posed on a FAT image in DOSBox";
    }
    for (bool old : {true, false}) {
        write_file("T.SRC", fault_source);
        if (old) {
            write_file("T.lst", old_listing);
        }
        run_result result{};
        {
            on_fat_image image(-1, 0);
            result = run({"T.SRC"});
        }
        expect_failure(result, "output file open error\n");
        if (old) {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        EXPECT_TRUE(same_bytes(fault_source, read_file("T.SRC"))) << old;
        EXPECT_EQ(names_here(), old ? "T.SRC T.lst" : "T.SRC") << old;
        fs::remove("T.lst");
    }
}

// A full disk under standard output, for real: the listing takes the FAT image's last cluster,
// and the report, added to a file that fills its own cluster, finds none. (DOSBox reports a
// write into an empty file on a full disk as done, where DOS writes nothing.)
TEST_F(end_to_end, on_dos_a_full_standard_output_is_reported) {
    if (!on_dos()) {
        GTEST_SKIP() << "a full disk is posed on a FAT image in DOSBox";
    }
    write_file("T.SRC", "x\n");
    set_mtime("T.SRC", march_14_1990);
    const std::string before(512, 'r');
    write_file("REPORT.TXT", before);
    run_result result{};
    {
        on_fat_image image(-1, 512);
        result = run({"T.SRC"}, ">C:\\REPORT.TXT");
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(same_bytes(console(banner + "standard output write error\n"), result.err));
    EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
    EXPECT_TRUE(same_bytes(before, read_file("REPORT.TXT")));
}

// DOS itself never says that another program holds the listing, but the seam can: the
// replace is tried again after a pause on the BIOS's clock, and given up after about a second.
TEST_F(end_to_end, on_dos_a_busy_listing_is_tried_again_after_a_pause) {
    if (!on_dos()) {
        GTEST_SKIP() << "the pause on the BIOS's clock is DOS's";
    }
    const std::string& new_listing = fault_listing;
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    set_env("VORLIST_PAUSE", "real");
    run_result result = run_faulty("replace:1:busy,replace:2:busy", "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(new_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");

    write_file("T.lst", old_listing);
    result = run_faulty("replace:*:busy", "");
    set_env("VORLIST_PAUSE", "");
    expect_failure(result, "output file write error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// DOS names the new file for the listing's stem, T.$$0 to T.$$9 and T.$$A to T.$$Z, the first
// that no file holds: files that killed runs left take names, until none is left.
TEST_F(end_to_end, on_dos_new_files_left_by_killed_runs_take_names_until_none_is_left) {
    if (!on_dos()) {
        GTEST_SKIP() << "only DOS counts the new file's names";
    }
    const std::string counters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string left = "left by a killed run\r\n";
    for (std::size_t taken : {std::size_t{35}, std::size_t{36}}) {
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        write_file("T.SRC", "x\n");
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        std::string names;
        for (std::size_t n = 0; n < taken; ++n) {
            std::string name = std::string("T.$$") + counters[n];
            write_file(name, left);
            names += name + " ";
        }
        run_result result = run({"T.SRC"});
        if (taken == 35) {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_bytes(header + "   1  x\r\n" + trailer, read_file("T.lst")));
        } else {
            expect_failure(result, "output file open error\n");
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), names + "T.SRC T.lst") << taken;
        EXPECT_TRUE(same_bytes(left, read_file("T.$$0"))) << taken;
    }
}

// Ctrl-C and Ctrl-Break reach a DOS program through interrupt 23h, which FAULTY.COM calls
// before a step as DOS would within it: the run ends with status 1, its new file gone and the
// old listing as it was; held from the replace's first step to its last, it no longer fails
// the run, whose new listing then stands: the report is written and the status is 0.
TEST_F(end_to_end, on_dos_ctrl_c_removes_the_new_file_and_ends_with_status_1) {
    if (!on_dos()) {
        GTEST_SKIP() << "interrupt 23h is DOS's";
    }
    const std::string& new_listing = fault_listing;
    const std::string report = "4 lines read from T.SRC\noutput written to file T.lst\n";
    struct row {
        const char* fault;
        const char* signal;
        bool replaced;
    };
    const row rows[] = {
        {"", "open_read:2", false},     {"", "create:1", false}, {"", "write:3", false},
        {"", "close:2", false},         {"", "replace:1", true}, {"", "rename:2", true},
        {"write:1", "remove:1", false},
    };
    for (const row& each : rows) {
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, "5", "", each.signal);
        EXPECT_EQ(result.status, each.replaced ? 0 : 1) << each.signal;
        // A failed write's run, interrupted while it removes its new file, still says why it
        // failed.
        const std::string why = each.fault[0] != '\0' ? "output file write error\n" : "";
        EXPECT_TRUE(same_bytes(console(banner + why), result.err)) << each.signal;
        EXPECT_TRUE(same_bytes(each.replaced ? console(report) : "", result.out)) << each.signal;
        EXPECT_TRUE(same_bytes(each.replaced ? new_listing : old_listing, read_file("T.lst")))
            << each.signal;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.signal;
    }
}

} // namespace
