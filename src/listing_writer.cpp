// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#include "listing_writer.hpp"

#include "plain_run.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t tab_stop = 8;

constexpr std::size_t blanks_to_next_stop(std::size_t column) {
    return tab_stop - column % tab_stop;
}

constexpr char rule[] = "**************************************************";
static_assert(sizeof rule - 1 == 50, "the header rule is 50 asterisks");

// The line number as the text "%4d  " would give, counted up in place: no division per line,
// and 64 bits of digits, so that the numbering never wraps.
struct line_number {
    static constexpr std::size_t digits_end = 20; // the two blanks that follow stand here
    std::array<char, digits_end + 2> text;
    std::size_t first_digit;
};

void number_start(line_number* number) {
    number->text.fill(' ');
    number->first_digit = line_number::digits_end - 1;
    number->text[number->first_digit] = '1';
}

void number_next(line_number* number) {
    std::size_t at = line_number::digits_end;
    while (at-- > number->first_digit) {
        if (number->text[at] != '9') {
            ++number->text[at];
            return;
        }
        number->text[at] = '0';
    }
    number->text[--number->first_digit] = '1';
}

void write_number(text_stream* listing, const line_number& number) {
    std::size_t start = std::min(number.first_digit, line_number::digits_end - 4);
    stream_write(listing, number.text.data() + start, number.text.size() - start);
}

void write_text(text_stream* listing, const char* text) {
    stream_write(listing, text, std::strlen(text));
}

void write_header(text_stream* listing, const char* source_name, const char* date_text) {
    write_text(listing, "\n");
    write_text(listing, rule);
    write_text(listing, "\nFILE:  ");
    write_text(listing, source_name);
    write_text(listing, "          ");
    write_text(listing, date_text);
    write_text(listing, "  \n");
    write_text(listing, rule);
    write_text(listing, "\n");
}

} // namespace

std::size_t format_line(const char* chunk, std::size_t size, char* line) {
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < size && column < line_max) {
        // Plain text, by far the most of it, goes over in one copy.
        std::size_t run = plain_run(chunk + at, std::min(size - at, line_max - column));
        std::memcpy(line + column, chunk + at, run);
        column += run;
        at += run;
        if (at == size || column == line_max) {
            break;
        }
        auto byte = static_cast<unsigned char>(chunk[at++]);
        if (byte == '\0') {
            break;
        }
        if (byte == '\t') {
            // Tab stops are multiples of 8, as line_max is: a tab never passes it.
            std::size_t blanks = blanks_to_next_stop(column);
            std::memset(line + column, ' ', blanks);
            column += blanks;
        } else {
            line[column++] = byte == '\n' ? '\n' : '?';
        }
    }
    line[column] = '\0';
    return column;
}

std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text) {
    write_header(listing, source_name, date_text);
    std::array<char, 514> chunk{};
    std::array<char, 522> line{};
    line_number number{};
    number_start(&number);
    std::int64_t count = 0;
    // A failed read ends the listing like the end of the text; the caller asks the stream.
    for (;;) {
        long size = stream_read_chunk(source, chunk.data(), chunk_max + 1);
        if (size <= 0) {
            break;
        }
        std::size_t length = format_line(chunk.data(), static_cast<std::size_t>(size), line.data());
        write_number(listing, number);
        stream_write(listing, line.data(), length);
        ++count;
        number_next(&number);
    }
    stream_write(listing, "\n\x1A", 2);
    return count;
}
