// The line number as each line of one scan path puts it in front of its text: the field
// "%4d  " held in a register of that path, counted up by one addition to its units digit on nine
// lines of ten, and taken again from the line_number only when that digit wraps round.
//
// A struct of static functions for the reason given in listing_lines.hpp: each scan path gets
// its own, compiled with its own instructions.
#pragma once

#include "listing/line_number.hpp"

#include <cstddef>
#include <cstdint>

template <class Scan> struct line_numbering {
    static constexpr std::size_t field_copy = line_number::field_copy;

    line_number number; // behind the field by `behind` lines once the field has been counted up
    typename Scan::field field; // "%4d  " and blanks after it
    typename Scan::field step;  // 1 in the units digit's byte
    std::size_t start;          // where the field starts in the number's text
    std::size_t length;         // the field's length
    std::size_t left;           // lines before the units digit wraps round
    std::size_t behind;         // lines the number in memory is then behind

    /// Sets the numbering to line 1.
    static void start_at_one(line_numbering* numbers) {
        number_start(&numbers->number);
        numbers->start = ~std::size_t{0};
        load(numbers);
    }

    /// Puts the field at out, in a store of field_copy bytes of which those past the field are
    /// for the line's text to overwrite: the field's length.
    static std::size_t put(const line_numbering& numbers, char* out) {
        Scan::store_field(numbers.field, out);
        return numbers.length;
    }

    /// Counts one line on.
    static void next(line_numbering* numbers) {
        if (numbers->left != 0) {
            numbers->field = Scan::add_field(numbers->field, numbers->step);
            --numbers->left;
        } else {
            number_add(&numbers->number, numbers->behind);
            load(numbers);
        }
    }

  private:
    // Takes the field of the number in memory, which is then no longer behind.
    static void load(line_numbering* numbers) {
        const line_number& number = numbers->number;
        std::size_t start = number_field_start(number);
        numbers->field = Scan::load_field(number.text.data() + start);
        if (start != numbers->start) {
            char step[field_copy] = {};
            step[line_number::digits_end - 1 - start] = 1;
            numbers->step = Scan::load_field(step);
            numbers->start = start;
            numbers->length = line_number::digits_end + 2 - start;
        }
        numbers->left = static_cast<std::size_t>('9' - number.text[line_number::digits_end - 1]);
        numbers->behind = numbers->left + 1;
    }
};
