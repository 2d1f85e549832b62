// The line number's field, "%4d  ", as it is counted up: carries through every digit, and the
// field's growth past four digits.
#include "listing/line_number.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The field of the number reached from 1 by adding each of steps in turn.
std::string field_after(std::initializer_list<std::size_t> steps) {
    line_number number{};
    number_start(&number);
    for (std::size_t lines : steps) {
        number_add(&number, lines);
    }
    std::size_t start = number_field_start(number);
    return std::string(number.text.data() + start, line_number::digits_end + 2 - start);
}

TEST(line_number, field_as_four_columns_and_two_blanks) {
    struct row {
        std::initializer_list<std::size_t> steps;
        const char* field;
    };
    const row rows[] = {
        {{}, "   1  "},          {{0}, "   1  "},
        {{1}, "   2  "},         {{8}, "   9  "},
        {{9}, "  10  "},         {{8, 1}, "  10  "},
        {{98}, "  99  "},        {{99}, " 100  "},
        {{9998}, "9999  "},      {{9999}, "10000  "},
        {{9998, 1}, "10000  "},  {{123456}, "123457  "},
        {{999999}, "1000000  "}, {{5, 37, 1000, 58}, "1101  "},
    };
    for (const row& each : rows) {
        EXPECT_EQ(field_after(each.steps), each.field);
    }
}

TEST(line_number, counts_past_what_32_bits_hold) {
    EXPECT_EQ(field_after({4294967295u}), "4294967296  ");
    EXPECT_EQ(field_after({4294967295u, 4294967295u}), "8589934591  ");
}

} // namespace
