// The stamp: decoding and formatting the packed words, packing a local time, reading a file's.
#include "platform/dos_time.hpp"
#include "source_stamp.hpp"
#include "test_support.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>

namespace {

// Years since 1980 from bit 9, month from bit 5, day in the low five bits: 1990-03-07 gives 10 <<
// 9 | 3 << 5 | 7 = 5223. Nothing is range-checked, so the table can make months 0 and 13, but a
// value too wide for its field spills into the next.
constexpr std::uint16_t date_word(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Hour from bit 11, minute from bit 5, seconds in units of two: 29 stands for 58 or 59.
constexpr std::uint16_t time_word(int hour, int minute, int seconds_halved) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | seconds_halved);
}

struct stamp_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Time word first, then date word; both helpers return the same type, so a swap would compile.
    dos_stamp stamp;
    const char* text;
};

const stamp_case stamp_cases[] = {
    {"morning", {time_word(9, 5, 0), date_word(1990, 3, 7)}, "7-MAR-1990   9:05"},
    {"afternoon", {time_word(14, 30, 0), date_word(1980, 12, 25)}, "25-DEC-1980   14:30"},
    {"minute_0", {time_word(12, 0, 0), date_word(2001, 1, 1)}, "1-JAN-2001   12:00"},
    {"minute_9", {time_word(12, 9, 0), date_word(2001, 2, 1)}, "1-FEB-2001   12:09"},
    {"minute_10", {time_word(12, 10, 0), date_word(2001, 4, 1)}, "1-APR-2001   12:10"},
    {"hour_0", {time_word(0, 59, 0), date_word(2001, 5, 31)}, "31-MAY-2001   0:59"},
    {"seconds_never_show", {time_word(23, 1, 29), date_word(2001, 6, 1)}, "1-JUN-2001   23:01"},
    {"year_field_0", {0, date_word(1980, 7, 4)}, "4-JUL-1980   0:00"},
    {"year_field_127", {0, date_word(2107, 8, 9)}, "9-AUG-2107   0:00"},
    {"sep_oct_nov", {0, date_word(1999, 9, 10)}, "10-SEP-1999   0:00"},
    {"oct", {0, date_word(1999, 10, 10)}, "10-OCT-1999   0:00"},
    {"nov", {0, date_word(1999, 11, 10)}, "10-NOV-1999   0:00"},
    // hand-made words only: fields outside their ranges print as decoded, months as ???
    {"month_0", {0, date_word(1999, 0, 10)}, "10-\?\?\?-1999   0:00"},
    {"month_13", {0, date_word(1999, 13, 10)}, "10-\?\?\?-1999   0:00"},
    {"month_15", {0, date_word(1999, 15, 10)}, "10-\?\?\?-1999   0:00"},
    {"all_bits_set", {0xFFFF, 0xFFFF}, "31-\?\?\?-2107   31:63"},
};

// GoogleTest finds this through the type's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const stamp_case& row, std::ostream* out) {
    *out << row.name;
}

class format_stamp_table : public ::testing::TestWithParam<stamp_case> {};

TEST_P(format_stamp_table, gives_the_header_text) {
    std::array<char, 30> text{};
    format_stamp(GetParam().stamp, text.data(), text.size());
    EXPECT_STREQ(text.data(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(cases, format_stamp_table, ::testing::ValuesIn(stamp_cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(pack_dos_stamp, packs_fields_and_halves_seconds) {
    dos_stamp stamp = pack_dos_stamp(1990, 3, 7, 9, 5, 59);
    EXPECT_EQ(stamp.date, date_word(1990, 3, 7));
    EXPECT_EQ(stamp.time, time_word(9, 5, 29));
}

// A year out of range replaces the whole stamp, not the year alone: 1970-06-15 12:30 becomes
// 1980-01-01 0:00, and 2108-01-01 becomes the last moment of 2107. That moment, packed directly,
// gives the same words.
TEST(pack_dos_stamp, clamps_to_the_range_the_words_hold) {
    dos_stamp before = pack_dos_stamp(1970, 6, 15, 12, 30, 10);
    EXPECT_EQ(before.date, date_word(1980, 1, 1));
    EXPECT_EQ(before.time, time_word(0, 0, 0));
    dos_stamp after = pack_dos_stamp(2108, 1, 1, 0, 0, 0);
    EXPECT_EQ(after.date, date_word(2107, 12, 31));
    EXPECT_EQ(after.time, time_word(23, 59, 29));
    dos_stamp last = pack_dos_stamp(2107, 12, 31, 23, 59, 59);
    EXPECT_EQ(last.date, date_word(2107, 12, 31));
    EXPECT_EQ(last.time, time_word(23, 59, 29));
}

class read_source_stamp_test : public temp_dir_test {};

TEST_F(read_source_stamp_test, reads_the_last_change_in_local_time) {
    // The stamp is in local time, so the zone is fixed before the read; otherwise the expected
    // words would depend on the machine.
    set_env("TZ", "UTC");
    write_file("A.SRC", "x\n");
    set_mtime("A.SRC", 637406700); // 1990-03-14 09:25:00 UTC
    dos_stamp stamp{};
    ASSERT_EQ(read_source_stamp("A.SRC", &stamp).failed, stamp_step::none);
    EXPECT_EQ(stamp.date, date_word(1990, 3, 14));
    EXPECT_EQ(stamp.time, time_word(9, 25, 0));
}

TEST_F(read_source_stamp_test, fails_to_open_a_missing_file_or_a_directory) {
    // The directory has to exist, or the second read would report a missing file instead of
    // file_failure::other.
    std::filesystem::create_directory("DIR.SRC");
    dos_stamp stamp{};
    stamp_result none = read_source_stamp("NONE.SRC", &stamp);
    EXPECT_EQ(none.failed, stamp_step::open);
    EXPECT_EQ(none.failure, file_failure::missing);
    stamp_result directory = read_source_stamp("DIR.SRC", &stamp);
    EXPECT_EQ(directory.failed, stamp_step::open);
    EXPECT_EQ(directory.failure, file_failure::other);
}

} // namespace
