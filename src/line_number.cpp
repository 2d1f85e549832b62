// The listing's line number, kept as text and counted up in place.
#include "line_number.hpp"

// Counts in decimal digits kept right-aligned among blanks, one line at a time; number_start must
// come first, as the other two rely on first_digit.
void number_start(line_number* number) {
    number->text.fill(' ');
    number->first_digit = line_number::digits_end - 1;
    number->text[number->first_digit] = '1';
}

void number_add(line_number* number, std::size_t lines) {
    for (; lines > 0; --lines) {
        std::size_t at = line_number::digits_end;
        while (at-- > number->first_digit && number->text[at] == '9') {
            number->text[at] = '0';
        }
        // All the digits were 9, so at has stepped just before first_digit: 99, by now 00, gets a
        // 1 in front.
        if (at + 1 == number->first_digit) {
            number->text[--number->first_digit] = '1';
        } else {
            ++number->text[at];
        }
    }
}

std::size_t number_field_start(const line_number& number) {
    constexpr std::size_t four_digits = line_number::digits_end - 4;
    return number.first_digit < four_digits ? number.first_digit : four_digits;
}
