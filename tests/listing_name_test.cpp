// The listing's name: the source's name cut at its first '.', with ".lst" appended.
#include "driver.hpp"
#include "test_support.hpp"

#include <array>
#include <string>

namespace {

struct name_case {
    const char* source;
    const char* listing;
};

// The cut ignores path separators, so a dot in a directory counts too: "C:\WORK.2\ADDER.SRC" stops
// at "C:\WORK", and a leading ".." leaves nothing before ".lst".
const name_case name_cases[] = {
    {"ADDER.SRC", "ADDER.lst"},
    {"adder", "adder.lst"},
    {"A.B.C", "A.lst"},
    {"C:\\WORK.2\\ADDER.SRC", "C:\\WORK.lst"},
    {"..\\LIB\\ADDER.SRC", ".lst"},
    {"../lib/x.src", ".lst"},
    {"sub/ADDER.SRC", "sub/ADDER.lst"},
    {"X.lst", "X.lst"},
    {"", ".lst"},
    {"0123456789012345678901234567890123456789012345678901234567890123456789",
     "0123456789012345678901234567890123456789012345678901234567890123456789.lst"},
};

TEST(make_listing_name, cuts_at_the_first_dot_and_appends_lst) {
    for (const name_case& row : name_cases) {
        // The longest row needs 75 bytes: 70 characters, ".lst" and the NUL.
        std::array<char, 80> name{};
        make_listing_name(row.source, name.data(), name.size());
        // A mismatch doesn't stop the loop, so the message names the row's source.
        EXPECT_STREQ(name.data(), row.listing) << "source " << row.source;
    }
}

} // namespace
