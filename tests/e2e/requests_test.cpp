// What the arguments ask for besides a listing: the usage for a wrong count, the help and the
// version, and the words that only look like them.
#include "fixture.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using argument_list = std::vector<std::string>;

// The arguments as a user types them, a blank between each two.
std::string as_typed(const argument_list& words) {
    std::string typed;
    for (const std::string& word : words) {
        typed += (typed.empty() ? "" : " ") + word;
    }
    return typed;
}

TEST_F(end_to_end, a_wrong_argument_count_shows_the_usage) {
    for (const argument_list& each :
         {argument_list{}, argument_list{"A.SRC", "B.SRC"}, argument_list{"A", "B", "C"}}) {
        const std::string typed = as_typed(each);
        run_result result = run(each);
        EXPECT_EQ(result.status, 1) << typed;
        EXPECT_TRUE(same_bytes(console(banner + usage), result.err)) << typed;
        EXPECT_TRUE(same_bytes("", result.out)) << typed;
    }
    EXPECT_TRUE(fs::is_empty("."));
}

// Help and version: a lone "--help" or "--version", and "/?" on DOS and Windows, answer on
// standard output and nothing else; every other argument is a name, as it always was.

// The help: the banner, then the usage's six lines, with no empty line after them.
const std::string help = "list utility for VORL\n"
                         "version 1.0, 2026, the VORL tool set\n"
                         "usage:\n"
                         "vorlist file-name \n"
                         "file-name is the full name of the VORL source file\n"
                         "output file will have the same name with an extension of .lst\n"
                         "the character '?' replaces non printable characters\n"
                         "Tabs are expanded according to tab stops every 8th column\n";

enum class systems { all, slash_asks_for_help, slash_is_a_name };

struct request_case {
    const char* name;
    argument_list arguments; // each one as the program gets it
    systems where;           // where the row holds
    int status;
    std::string out; // console text, each line end as LF
    std::string err;
};

const request_case request_cases[] = {
    {"help", {"--help"}, systems::all, 0, help, ""},
    {"version", {"--version"}, systems::all, 0, banner, ""},
    {"help_and_a_name", {"--help", "T.SRC"}, systems::all, 1, "", banner + usage},
    {"a_name_and_help", {"T.SRC", "--help"}, systems::all, 1, "", banner + usage},
    {"version_and_help", {"--version", "--help"}, systems::all, 1, "", banner + usage},
    // Only the words themselves: anything else is a name.
    {"help_in_capitals", {"--HELP"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"help_cut_short", {"--hel"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"help_run_on", {"--helps"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"one_dash", {"-help"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"short_h", {"-h"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"version_cut_short", {"--vers"}, systems::all, 1, "", banner + "input  file   error\n"},
    {"slash_help", {"/help"}, systems::all, 1, "", banner + "input  file   error\n"},
    // "/?", where "?" stands in no file name.
    {"slash_question", {"/?"}, systems::slash_asks_for_help, 0, help, ""},
    {"slash_question_and_a_name",
     {"/?", "T.SRC"},
     systems::slash_asks_for_help,
     1,
     "",
     banner + usage},
    {"slash_question_twice", {"/?", "/?"}, systems::slash_asks_for_help, 1, "", banner + usage},
    {"slash_question_is_a_name",
     {"/?"},
     systems::slash_is_a_name,
     1,
     "",
     banner + "input  file   error\n"},
};

void PrintTo(const request_case& row, std::ostream* out) {
    *out << row.name;
}

bool slash_asks_for_help() {
    return on_windows || on_dos();
}

class requests : public end_to_end, public ::testing::WithParamInterface<request_case> {};

TEST_P(requests, answer_with_their_bytes_and_status) {
    const request_case& row = GetParam();
    if (row.where != systems::all &&
        (row.where == systems::slash_asks_for_help) != slash_asks_for_help()) {
        GTEST_SKIP() << "\"/?\" is " << (slash_asks_for_help() ? "the help" : "a name") << " here";
    }
    run_result result = run(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(same_bytes(console(row.out), result.out));
    EXPECT_TRUE(same_bytes(console(row.err), result.err));
    EXPECT_TRUE(fs::is_empty("."));
}

INSTANTIATE_TEST_SUITE_P(cases, requests, ::testing::ValuesIn(request_cases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
