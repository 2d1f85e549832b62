// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#include "listing_writer.hpp"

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

// Puts the number's field, "%4d  ", just before the text at line: its first byte.
char* put_number(const line_number& number, char* line) {
    std::size_t start = std::min(number.first_digit, line_number::digits_end - 4);
    char* field = line - number.text.size();
    std::memcpy(field, number.text.data(), number.text.size());
    return field + start;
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

std::size_t format_line(const char* chunk, char* line) {
    std::size_t column = 0;
    const char* at = chunk;
    for (;;) {
        if (column + scan_block <= line_max) {
            // Plain text, by far the most of it, goes over a block at a time.
            std::size_t run = copy_plain_block(at, line + column);
            at += run;
            column += run;
            if (run == scan_block) {
                continue;
            }
        } else {
            // Near the end of the line, a byte at a time.
            if (column == line_max) {
                break;
            }
            if (is_plain(*at)) {
                line[column++] = *at++;
                continue;
            }
        }
        auto byte = static_cast<unsigned char>(*at++);
        if (byte == '\0') {
            break;
        }
        if (byte == '\n' && *at == '\0') {
            // The usual end of a chunk, taken at once.
            line[column++] = '\n';
            break;
        }
        if (byte == '\t') {
            // Stops are multiples of 8, as line_max is: a tab never passes it. Of the eight
            // blanks stored, those past the stop are overwritten or ignored.
            std::memcpy(line + column, "        ", tab_stop);
            column += blanks_to_next_stop(column);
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
    // A chunk with its NUL, and room for the wide copies and scans past it.
    std::array<char, chunk_max + 1 + scan_block> chunk{};
    // The numbered line: the number's field, then the formatted text at text_at.
    constexpr std::size_t text_at = sizeof(line_number::text);
    std::array<char, text_at + line_size> numbered{};
    line_number number{};
    number_start(&number);
    std::int64_t count = 0;
    // A failed read ends the listing like the end of the text; the caller asks the stream.
    for (;;) {
        if (stream_read_chunk(source, chunk.data(), chunk_max + 1) <= 0) {
            break;
        }
        char* text = numbered.data() + text_at;
        std::size_t length = format_line(chunk.data(), text);
        char* start = put_number(number, text);
        // A chunk holds no LF but its last character, and so does its formatted text.
        bool line_end = length > 0 && text[length - 1] == '\n';
        std::size_t size = static_cast<std::size_t>(text + length - start) - (line_end ? 1 : 0);
        stream_write_line(listing, start, size, line_end);
        ++count;
        number_next(&number);
    }
    stream_write(listing, "\n\x1A", 2);
    return count;
}
