// Failures, put in by the faulty build where no real file system gives them at will, and the
// replacement of an old listing: the new one takes its place whole, or not at all.
#include "fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST_F(end_to_end, an_old_listing_is_replaced) {
    write_file("T.SRC", "new\n");
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", std::string(100000, 'o'));
    ASSERT_EQ(run({"T.SRC"}).status, 0);
    EXPECT_TRUE(same_bytes(header + "   1  new\r\n" + trailer, read_file("T.lst")));
}

// Failures put in by the faulty build of vorlist, for what no real file system does at will.

// Where the system holds the source's directory (POSIX, Windows), the source is opened once,
// for its stamp and its text; where it does not (DOS), its stamp's handle is closed and the
// source opened again for its text, and the calls are counted so.
enum class openings { any, one, two };

struct fault_case {
    const char* name;
    const char* fault;    // VORLIST_FAULT: the call that fails, and which of its calls
    const char* short_io; // VORLIST_SHORT: the most bytes a read or write moves, or ""
    int status;
    const char* message;             // after the banner
    bool listing;                    // whether a listing is left
    std::string body;                // the listing, when one is left
    openings source = openings::any; // the systems whose calls the row counts
};

const fault_case fault_cases[] = {
    // The source's directory, where the system holds one, cannot be opened: for want of the
    // right to read it (a directory that may only be searched, where the system opens
    // directories to read them), the names are reached as they stand; for any other failure
    // the source cannot be reached either.
    {"directory_not_opened_by_permission", "open_directory:1:permission", "", 0, "", true,
     fault_listing, openings::one},
    {"directory_not_opened", "open_directory:1", "", 1, "input  file   error\n", false, "",
     openings::one},
    // A source that exists but cannot be opened, as for a user who may not read it.
    {"source_not_opened_for_its_stamp", "open_read:1", "", 1, "input  file   error\n", false, ""},
    {"stamp_unreadable", "get_stamp:1", "", 1, "input file error\n", false, ""},
    {"stamp_handle_not_closed", "close:1", "", 1, "input  file error", false, "", openings::two},
    {"source_stream_not_opened", "open_read:2", "", 1, "input file open error\n", false, "",
     openings::two},
    // Opened once, the source is not opened again: the run lists it.
    {"source_opened_once", "open_read:2", "", 0, "", true, fault_listing, openings::one},
    {"listing_not_created", "create:1", "", 1, "output file open error\n", false, ""},
    // Reads of 7 bytes: the third fails part-way through the third line; the listing of the
    // lines before it would look whole, and goes.
    {"read_fails_part_way", "read:3", "7", 1, "input file read error\n", false, ""},
    // Writes of 5 bytes: the second fails, and what the first wrote goes with the rest.
    {"write_fails_part_way", "write:2", "5", 1, "output file write error\n", false, ""},
    {"listing_not_closed", "close:2", "", 1, "output file write error\n", false, "", openings::two},
    {"listing_not_closed_after_one_opening", "close:1", "", 1, "output file write error\n", false,
     "", openings::one},
    {"listing_not_put_in_place", "replace:1", "", 1, "output file write error\n", false, ""},
    // Short reads and writes alone change nothing.
    {"short_reads_and_writes", "", "3", 0, "", true, fault_listing},
    // A source that cannot be closed has lost nothing: the run succeeds.
    {"source_not_closed", "close:3", "", 0, "", true, fault_listing, openings::two},
    {"source_not_closed_after_one_opening", "close:2", "", 0, "", true, fault_listing,
     openings::one},
    // Write-back that does not start is only later: the run succeeds.
    {"writeback_not_started", "start_writeback:1", "", 0, "", true, fault_listing},
};

void PrintTo(const fault_case& row, std::ostream* out) {
    *out << row.name;
}

class injected_faults : public end_to_end, public ::testing::WithParamInterface<fault_case> {};

TEST_P(injected_faults, end_with_their_message_and_status) {
    const fault_case& row = GetParam();
    if (row.source != openings::any && (row.source == openings::two) != on_dos()) {
        GTEST_SKIP() << "the calls are counted for a system that opens the source "
                     << (row.source == openings::two ? "twice" : "once");
    }
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    run_result result = run_faulty(row.fault, row.short_io);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(same_bytes(console(banner + row.message), result.err));
    if (row.status == 0) {
        EXPECT_TRUE(same_bytes(console("4 lines read from T.SRC\noutput written to file T.lst\n"),
                               result.out));
    } else {
        EXPECT_TRUE(same_bytes("", result.out));
    }
    EXPECT_EQ(file_exists("T.lst"), row.listing);
    if (row.listing) {
        EXPECT_TRUE(same_bytes(row.body, read_file("T.lst")));
    }
    EXPECT_TRUE(same_bytes(fault_source, read_file("T.SRC")));
    EXPECT_EQ(names_here(), row.listing ? "T.SRC T.lst" : "T.SRC") << "nothing else left";
}

INSTANTIATE_TEST_SUITE_P(cases, injected_faults, ::testing::ValuesIn(fault_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// An old listing and a new one: the new one takes the old one's place whole, or not at all.

TEST_F(end_to_end, an_old_listing_outlives_every_failed_write) {
    struct row {
        const char* fault;
        const char* short_io;
    };
    for (const row& each : {row{"write:1", ""}, row{"write:3", "5"},
                            row{listing_close_over_old, ""}, row{"replace:1", ""}}) {
        write_file("T.SRC", fault_source);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, each.short_io);
        expect_failure(result, "output file write error\n");
        EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.fault;
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.fault;
    }
}

// A read that fails part-way fails the run as a write does: the old listing stays.
TEST_F(end_to_end, a_failed_read_keeps_the_old_listing) {
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    run_result result = run_faulty("read:3", "7");
    expect_failure(result, "input file read error\n");
    EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
    EXPECT_EQ(names_here(), "T.SRC T.lst");
}

// Each step of the replacement failing, with and without an old listing: refused while nothing
// has changed, written in place where a new file could not keep what the old one is, or the
// old listing put back. Never a listing cut short, never neither, never a file left behind.
enum class left { as_before, new_listing, emptied };

struct replace_case {
    const char* name;
    const char* fault;
    int status;
    const char* message; // after the banner
    left listing;
    bool old_only = false;   // a step taken only where an old listing stands
    bool locks_only = false; // a step of a system with locks on files (not DOS)
};

const replace_case replace_cases[] = {
    // the new file beside the listing cannot be made
    {"create_refused_by_permission", "create:1:permission", 0, "", left::new_listing},
    {"create_on_a_full_disk", "create:1:disk_full", 1, "output file open error\n", left::as_before},
    {"create_failing_otherwise", "create:1:other", 1, "output file open error\n", left::as_before},
    {"create_finding_a_name_taken", "create:1:exists", 0, "", left::new_listing},
    {"create_finding_every_name_taken", "create:*:exists", 1, "output file open error\n",
     left::as_before},
    {"in_place_refused_too", "create:1:permission,open_in_place:1", 1, "output file open error\n",
     left::as_before},
    // another program has its turn at the listing written in place: the run waits for its own,
    // for a while
    {"in_place_busy_for_a_moment", "create:1:permission,open_in_place:1:busy,open_in_place:2:busy",
     0, "", left::new_listing},
    {"in_place_busy_for_good", "create:1:permission,open_in_place:*:busy,pause:*", 1,
     "output file open error\n", left::as_before},
    // the run's turn cannot be kept to the end, once the listing is emptied: refused, as it
    // could be neither kept from other runs nor cut where its writes end
    {"in_place_turn_not_kept", "create:1:permission,keep:1", 1, "output file open error\n",
     left::emptied, false, true},
    // the listing written in place is not cut where its writes end: old bytes may stand past
    // them
    {"in_place_not_cut", "create:1:permission,release:1", 1, "output file write error\n",
     left::new_listing, false, true},
    // another user's link stands under the listing's name: never written through
    {"another_users_link", "inspect:1:foreign_link", 1, "output file open error\n",
     left::as_before},
    // the new file cannot be given the old one's owner, group or permissions
    {"owner_not_given", "pass_facts:1:permission", 0, "", left::new_listing, true},
    {"facts_failing_otherwise", "pass_facts:1:other", 1, "output file open error\n",
     left::as_before, true},
    // the replace itself
    {"replace_untouched", "replace:1:untouched", 1, "output file write error\n", left::as_before},
    {"replace_busy_for_a_moment", "replace:1:busy,replace:2:busy", 0, "", left::new_listing},
    {"replace_busy_for_good", "replace:*:busy", 1, "output file write error\n", left::as_before},
    // the tenth try is the last
    {"replace_busy_on_nine_tries",
     "replace:1:busy,replace:2:busy,replace:3:busy,replace:4:busy,replace:5:busy,"
     "replace:6:busy,replace:7:busy,replace:8:busy,replace:9:busy",
     0, "", left::new_listing},
    {"replace_busy_on_all_ten_tries",
     "replace:1:busy,replace:2:busy,replace:3:busy,replace:4:busy,replace:5:busy,"
     "replace:6:busy,replace:7:busy,replace:8:busy,replace:9:busy,replace:10:busy",
     1, "output file write error\n", left::as_before},
    {"replace_after_the_old_listing_went_aside", "replace:1:displaced", 1,
     "output file write error\n", left::as_before},
    // the old listing set aside has no more use once another run's took its name; the new one
    // takes the name at the next try
    {"replace_overtaken_by_another_run", "replace:1:overtaken", 0, "", left::new_listing, true},
    // the new file cannot be removed after a failure: the run still fails
    {"new_file_not_removed", "write:1,remove:1", 1, "output file write error\n", left::as_before},
};

void PrintTo(const replace_case& row, std::ostream* out) {
    *out << row.name;
}

class replace_steps : public end_to_end, public ::testing::WithParamInterface<replace_case> {};

TEST_P(replace_steps, leave_the_old_listing_or_the_whole_new_one) {
    const replace_case& row = GetParam();
    for (bool old : {true, false}) {
        if ((!old && row.old_only) || (row.locks_only && on_dos())) {
            continue;
        }
        write_file("T.SRC", fault_source);
        set_mtime("T.SRC", march_14_1990);
        if (old) {
            write_file("T.lst", old_listing);
        }
        run_result result = run_faulty(row.fault, "");
        EXPECT_EQ(result.status, row.status) << "old listing: " << old;
        EXPECT_TRUE(same_bytes(console(banner + row.message), result.err)) << old;
        if (row.listing == left::new_listing) {
            EXPECT_TRUE(same_bytes(fault_listing, read_file("T.lst"))) << old;
        } else if (row.listing == left::emptied) {
            EXPECT_TRUE(same_bytes("", read_file("T.lst"))) << old;
        } else if (old) {
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst")));
        }
        bool listing_left = row.listing != left::as_before || old;
        // A new file that could not be removed is the one thing a failure may leave.
        std::string names = names_here();
        if (std::string(row.name) == "new_file_not_removed") {
            int others = 0;
            for (const auto& entry : fs::directory_iterator(".")) {
                std::string name = entry.path().filename().string();
                others += name != "T.SRC" && name != "T.lst" && name.rfind("T.", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(others, 1) << names;
            EXPECT_EQ(file_exists("T.lst"), listing_left) << names;
        } else {
            EXPECT_EQ(names, listing_left ? "T.SRC T.lst" : "T.SRC") << old;
        }
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(cases, replace_steps, ::testing::ValuesIn(replace_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the old listing went aside and cannot come back, the new one takes its place whole;
// where neither can, both stay, each whole, under their own names.
TEST_F(end_to_end, a_listing_set_aside_is_never_lost_with_the_new_one) {
    const std::string& new_listing = fault_listing;
    write_file("T.SRC", fault_source);
    set_mtime("T.SRC", march_14_1990);
    write_file("T.lst", old_listing);
    expect_failure(run_faulty("replace:1:displaced,rename:1", ""), "output file write error\n");
    EXPECT_TRUE(same_bytes(new_listing, read_file("T.lst")));
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name != "T.SRC" && name != "T.lst") {
            others.push_back(name);
        }
    }
    ASSERT_EQ(others.size(), 1u) << names_here();
    EXPECT_TRUE(same_bytes(old_listing, read_file(others[0])));

    fs::remove(others[0]);
    write_file("T.lst", old_listing);
    expect_failure(run_faulty("replace:1:displaced,rename:1,rename:2", ""),
                   "output file write error\n");
    EXPECT_FALSE(file_exists("T.lst"));
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename() != "T.SRC") {
            contents.push_back(read_file(entry.path().string()));
        }
    }
    std::sort(contents.begin(), contents.end());
    ASSERT_EQ(contents.size(), 2u) << names_here();
    EXPECT_TRUE(same_bytes(header.substr(0, 2) + contents[0].substr(2), new_listing));
    EXPECT_TRUE(same_bytes(old_listing, contents[1]));
}

// Every failure in a listing of several buffers, at its first write, part-way or at the close,
// ends with its message and status, the old listing as it was, nothing else left; short writes
// alone change nothing.
TEST_F(end_to_end, failures_in_a_listing_of_several_buffers_keep_the_old_listing) {
    struct row {
        const char* fault;
        const char* short_io;
        const char* message; // after the banner, or "" where the run succeeds
    };
    const long_source big = lines_past_several_buffers();
    for (const row& each :
         {row{"write:1", "", "output file write error\n"},
          row{"write:3", "", "output file write error\n"},
          row{"write:9", "", "output file write error\n"},
          row{"write:40", "5000", "output file write error\n"},
          row{"read:4", "", "input file read error\n"},
          row{listing_close_over_old, "", "output file write error\n"}, row{"", "5000", ""}}) {
        write_file("T.SRC", big.source);
        set_mtime("T.SRC", march_14_1990);
        write_file("T.lst", old_listing);
        run_result result = run_faulty(each.fault, each.short_io);
        if (each.message[0] != '\0') {
            expect_failure(result, each.message);
            EXPECT_TRUE(same_bytes(old_listing, read_file("T.lst"))) << each.fault;
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_bytes(header + big.body + trailer, read_file("T.lst")));
        }
        EXPECT_EQ(names_here(), "T.SRC T.lst") << each.fault;
    }
}

// Without an old listing, the same source is listed whole, and a failed write leaves none.
TEST_F(end_to_end, a_listing_of_several_buffers_is_whole_or_not_at_all) {
    const long_source big = lines_past_several_buffers();
    write_file("T.SRC", big.source);
    set_mtime("T.SRC", march_14_1990);
    run_result result = run({"T.SRC"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(header + big.body + trailer, read_file("T.lst")));
    EXPECT_TRUE(same_bytes(console("90000 lines read from T.SRC\noutput written to file T.lst\n"),
                           result.out));
    fs::remove("T.lst");
    expect_failure(run_faulty("write:5", ""), "output file write error\n");
    EXPECT_EQ(names_here(), "T.SRC");
}

} // namespace
