// The listing's line number, kept as the text that "%4d  " would give and counted up in place:
// no division per line, and 64 bits of digits, so that the numbering never wraps.
#pragma once

#include <array>
#include <cstddef>

struct line_number {
    static constexpr std::size_t digits_end = 20; // the two blanks that follow stand here
    // The field is stored this many bytes at a time, more than its own length: an SSE2 or AVX2
    // register's worth, or the fewest whole words past the longest field (22 bytes) where the
    // processor has 32-bit registers, as the plain loops take it a word at a time.
    static constexpr std::size_t field_copy = sizeof(void*) < 8 ? 24 : 32;
    std::array<char, digits_end + field_copy> text;
    std::size_t first_digit;
};

/// Sets the number to 1.
void number_start(line_number* number);

/// Adds lines to the number.
void number_add(line_number* number, std::size_t lines);

/// Where the number's field, "%4d  ", starts in its text: it is field_copy bytes from there, of
/// which those past the field are blanks.
std::size_t number_field_start(const line_number& number);
