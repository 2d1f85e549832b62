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
    static constexpr std::size_t field_copy = 32; // bytes put_number copies, more than a field
    std::array<char, digits_end + field_copy> text;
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

// Puts the number's field, "%4d  ", at out, in one copy of a fixed size of which the bytes past
// the field are for the text to overwrite: the field's length.
std::size_t put_number(const line_number& number, char* out) {
    std::size_t start = std::min(number.first_digit, line_number::digits_end - 4);
    std::memcpy(out, number.text.data() + start, line_number::field_copy);
    return line_number::digits_end + 2 - start;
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

// Where a block is copied to column, the stop bit at which the line becomes full, if that lies
// in the block past from; else 0.
unsigned full_stop(std::size_t column, std::size_t from) {
    std::size_t full_at = from + (line_max - column);
    return full_at < scan_block ? 1u << full_at : 0u;
}

} // namespace

std::size_t format_line(const char* chunk, char* line) {
    std::size_t column = 0;
    // The blocks are taken at a fixed step, so that the next one can be loaded while this one
    // is still being looked at; the bytes that are not plain are then mended one by one.
    for (const char* block = chunk;; block += scan_block) {
        unsigned stops = copy_block(block, line + column);
        bool near_full = column > line_max - scan_block;
        if ((stops | static_cast<unsigned>(near_full)) == 0) {
            column += scan_block;
            continue;
        }
        if (near_full) {
            stops |= full_stop(column, 0);
        }
        std::size_t done = 0; // bytes of the block that are in place
        while (stops != 0) {
            auto at = static_cast<std::size_t>(__builtin_ctz(stops));
            stops &= stops - 1;
            column += at - done;
            done = at + 1;
            auto byte = static_cast<unsigned char>(block[at]);
            if (byte == '\0' || column == line_max) {
                line[column] = '\0';
                return column;
            }
            // A tab and any other byte in one path: eight blanks go in first, of which those
            // past the tab's stop are overwritten or ignored.
            std::memcpy(line + column, "        ", tab_stop);
            bool tab = byte == '\t';
            line[column] = tab ? ' ' : byte == '\n' ? '\n' : '?';
            column = tab ? column + blanks_to_next_stop(column) : column + 1;
            if (byte == '\n' && block[done] == '\0') {
                // The usual end of a chunk, taken at once.
                line[column] = '\0';
                return column;
            }
            // The bytes after this one, moved to where they now belong.
            std::memcpy(line + column, block + done, scan_block);
            if (column > line_max - scan_block) {
                stops |= full_stop(column, done);
            }
        }
        column += scan_block - done;
    }
}

std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text) {
    write_header(listing, source_name, date_text);
    // A chunk with its NUL, and room for the wide copies and scans past it.
    std::array<char, chunk_max + 1 + scan_padding> chunk{};
    line_number number{};
    number_start(&number);
    std::int64_t count = 0;
    // A failed read ends the listing like the end of the text; the caller asks the stream.
    while (stream_read_chunk(source, chunk.data(), chunk_max + 1) > 0) {
        // The numbered line is made in the listing's own buffer, where it is to go.
        char* out = stream_line_room(listing, line_number::field_copy + line_size);
        std::size_t field = put_number(number, out);
        std::size_t length = format_line(chunk.data(), out + field);
        stream_put_line(listing, field + length);
        ++count;
        number_next(&number);
    }
    stream_write(listing, "\n\x1A", 2);
    return count;
}
