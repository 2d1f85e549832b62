// The listing's line number, kept as text and counted up in place.
#include "listing/line_number.hpp"

// Adds a count in one pass from the units digit leftwards, once number_start has set first_digit.
void number_start(line_number* number) {
    number->text.fill(' ');
    number->first_digit = line_number::digits_end - 1;
    number->text[number->first_digit] = '1';
}

void number_add(line_number* number, std::size_t lines) {
    std::size_t carry = lines;
    for (std::size_t at = line_number::digits_end; carry != 0;) {
        --at;
        // The carry is all that is still to add: for 95 plus 10, 5 + 10 puts 5 and carries 1, 9 +
        // 1 puts 0 and carries 1, a new first digit: 105.
        std::size_t digit = carry;
        if (at >= number->first_digit) {
            digit += static_cast<std::size_t>(number->text[at] - '0');
        } else {
            number->first_digit = at;
        }
        number->text[at] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
}

std::size_t number_field_start(const line_number& number) {
    constexpr std::size_t four_digits = line_number::digits_end - 4;
    // At least four columns: 7 starts at 16 with three blanks before it, 12345 at 15.
    return number.first_digit < four_digits ? number.first_digit : four_digits;
}
