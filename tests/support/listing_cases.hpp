// The listing's byte format as a table of cases: a source, and the listing's bytes between
// its header and its trailer, written out in full. The end-to-end tests on every system and the
// tests on real DOS list each row.
#pragma once

#include <ostream>
#include <string>

struct listing_case {
    const char* name;
    std::string source;
    std::string body; // the listing between header and trailer
    const char* count;
};

inline const std::string x511(511, 'x');
inline const std::string x89(89, 'x');
inline const std::string tabs64(64, '\t');
inline const std::string blanks512(512, ' ');

inline const listing_case listing_cases[] = {
    // ends of the text
    {"empty", "", "", "0"},
    {"ctrl_z_first",
     "\x1a"
     "abc\r\n",
     "", "0"},
    {"last_line_without_lf", "abc", "   1  abc", "1"},
    {"last_line_with_lf", "abc\n", "   1  abc\r\n", "1"},
    {"dos_line_ends", "one\r\ntwo\r\n", "   1  one\r\n   2  two\r\n", "2"},
    {"empty_lines", "\n\r\n\n", "   1  \r\n   2  \r\n   3  \r\n", "3"},
    {"ctrl_z_in_a_line",
     "ab\r\ncd\x1a"
     "ef\r\ngh\r\n",
     "   1  ab\r\n   2  cd", "2"},
    {"lone_cr_vanishes", "a\rb\r\n\r", "   1  ab\r\n", "1"},
    // tabs: stops count from the first character of the source text
    {"tabs", "\tx\nabcdefg\ty\nab\tz\n",
     "   1          x\r\n   2  abcdefg y\r\n   3  ab      z\r\n", "3"},
    // bytes that are not printable
    {"control_and_high_bytes",
     "a\x01\x08\x0b\x0c\x1b\x1f\x7f\x80\xe9\xff"
     "b\n",
     "   1  a??????????b\r\n", "1"},
    {"nul_drops_the_rest_of_its_chunk", std::string("ab\0cd\nef\n", 9), "   1  ab   2  ef\r\n",
     "2"},
    // long lines
    {"line_longer_than_511", x511 + x89 + "\n", "   1  " + x511 + "   2  " + x89 + "\r\n", "2"},
    {"line_of_exactly_511", x511 + "\nz\n", "   1  " + x511 + "   2  \r\n   3  z\r\n", "3"},
    {"tabs_past_512_lose_the_lf", tabs64 + "x\ny\n", "   1  " + blanks512 + "   2  y\r\n", "2"},
};

// A row as GoogleTest names it in its messages.
inline void PrintTo(const listing_case& row, std::ostream* out) {
    *out << row.name;
}
