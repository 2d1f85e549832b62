// The listing's name: the source's directory part as it stands, its file name cut at the first
// '.', ".lst" appended; and the names as the header and the report show them.
#include "driver.hpp"
#include "test_support.hpp"

#include <array>
#include <string>

namespace {

struct name_case {
    const char* source;
    const char* listing;
};

constexpr const char* posix_separators = "/";
// Three characters once the escape is read: slash, backslash and colon. The set is an argument of
// make_listing_name, so one build checks both systems' rules.
constexpr const char* dos_separators = "/\\:";

// What every system gives alike.
const name_case common_cases[] = {
    {"ADDER.SRC", "ADDER.lst"},
    {"adder", "adder.lst"},
    {"A.B.C", "A.lst"},
    {"X.lst", "X.lst"},
    {".profile", ".lst"},
    {"", ".lst"},
    {"sub/ADDER.SRC", "sub/ADDER.lst"},
    {"./lib/A.SRC", "./lib/A.lst"},
    {"../X.SRC", "../X.lst"},
    {"lib.v2/A.SRC", "lib.v2/A.lst"},
    {"lib.v2/A", "lib.v2/A.lst"},
    {"a.b/c.d/e.f.g", "a.b/c.d/e.lst"},
    {"sub.d/.hidden.src", "sub.d/.lst"},
    {"/abs.d/X.SRC", "/abs.d/X.lst"},
    {"0123456789012345678901234567890123456789012345678901234567890123456789",
     "0123456789012345678901234567890123456789012345678901234567890123456789.lst"},
};

// A '\' or a drive's ':' ends a directory part on DOS and Windows only; elsewhere they are
// bytes of a file name like any other. A ':' that follows no drive letter ends nothing.
struct system_case {
    const char* source;
    const char* posix_listing;
    const char* dos_listing;
};

// With the POSIX set "C:\WORK.2\ADDER.SRC" holds no separator, so all of it is a file name and the
// cut falls at the dot in "WORK.2". In "D.1:X.SRC" the ':' follows "D.1", not a lone drive letter,
// so even the DOS set finds no directory and the first dot leaves "D".
const system_case system_cases[] = {
    {"C:\\WORK.2\\ADDER.SRC", "C:\\WORK.lst", "C:\\WORK.2\\ADDER.lst"},
    {"WORK.2\\ADDER.SRC", "WORK.lst", "WORK.2\\ADDER.lst"},
    {"..\\LIB\\ADDER.SRC", ".lst", "..\\LIB\\ADDER.lst"},
    {".\\LIB.X/A.B\\C.D", ".\\LIB.X/A.lst", ".\\LIB.X/A.B\\C.lst"},
    {"lib.1\\x/y.src", "lib.1\\x/y.lst", "lib.1\\x/y.lst"},
    {"C:ADDER.SRC", "C:ADDER.lst", "C:ADDER.lst"},
    {"C:.SRC", "C:.lst", "C:.lst"},
    {"D.1:X.SRC", "D.lst", "D.lst"},
    {"X.SRC:alt", "X.lst", "X.lst"},
    {"X.SRC::$DATA", "X.lst", "X.lst"},
    {"1:X.SRC", "1:X.lst", "1:X.lst"},
    {"c:\\SUB.D\\X:Y.SRC", "c:\\SUB.lst", "c:\\SUB.D\\X:Y.lst"},
    {"sub.d/C:X.SRC", "sub.d/C:X.lst", "sub.d/C:X.lst"},
};

// The longest source in the tables, 70 digits, needs 75 bytes with ".lst" and the end zero; a row
// that needs more than 80 calls for a larger array.
std::string listing_name(const char* source, const char* separators) {
    std::array<char, 80> name{};
    make_listing_name(source, separators, name.data(), name.size());
    // The conversion to std::string copies the text before the local array goes away.
    return name.data();
}

TEST(make_listing_name, keeps_the_directory_and_cuts_the_file_name_at_its_first_dot) {
    for (const name_case& row : common_cases) {
        EXPECT_EQ(listing_name(row.source, posix_separators), row.listing)
            << "source " << row.source;
        // These rows hold no backslash and no colon, so the wider set must change nothing.
        EXPECT_EQ(listing_name(row.source, dos_separators), row.listing) << "source " << row.source;
    }
}

TEST(make_listing_name, takes_each_systems_separators) {
    for (const system_case& row : system_cases) {
        EXPECT_EQ(listing_name(row.source, posix_separators), row.posix_listing)
            << "source " << row.source;
        EXPECT_EQ(listing_name(row.source, dos_separators), row.dos_listing)
            << "source " << row.source;
    }
}

struct shown_case {
    std::string name;
    std::string shown;
};

// Control bytes and 0x7f become '?' one for one, while bytes from 0x80 up stay, which keeps UTF-8
// letters whole. A hex escape takes in every hex digit after it, so a row where such a digit
// follows must split its literal.
const shown_case shown_cases[] = {
    {"ADDER.SRC", "ADDER.SRC"},
    {"e\x1b[2J.src", "e?[2J.src"},
    {"\x01\x09\x0a\x0d\x1f.src", "?????.src"},
    {"a\x7f.b", "a?.b"},
    {" ~!", " ~!"},
    {"\xc3\x84rger.src", "\xc3\x84rger.src"},
    {"\x80\xff", "\x80\xff"},
    {"", ""},
};

TEST(make_shown_name, shows_each_control_byte_as_a_question_mark) {
    for (const shown_case& row : shown_cases) {
        std::array<char, 80> shown{};
        make_shown_name(row.name.c_str(), shown.data(), shown.size());
        EXPECT_TRUE(same_bytes(row.shown, shown.data())) << "name " << row.name;
    }
}

TEST(make_shown_name, never_writes_past_its_buffer) {
    std::array<char, 8> shown{};
    shown.fill('#');
    make_shown_name("0123456789\x1b", shown.data(), 5);
    // Told of 5 bytes, the function stores 4 characters and the end zero, and the last three '#'
    // must survive. Both lengths are given because the zero inside would otherwise end the
    // strings.
    EXPECT_TRUE(same_bytes(std::string("0123\0###", 8), std::string(shown.data(), 8)));
}

} // namespace
