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
static_assert(line_number::field_copy + line_size <= stream_piece_max, "a numbered line fits");
static_assert(chunk_max <= stream_piece_max, "a chunk can be made ready at once");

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
scan_mask full_stop(std::size_t column, std::size_t from) {
    std::size_t full_at = from + (line_max - column);
    return full_at < scan_block ? scan_mask{1} << full_at : 0u;
}

// For the block at in, the stop bit at which the chunk has taken its most bytes, if that lies in
// the block; else 0.
scan_mask limit_stop(std::size_t in, std::size_t limit) {
    std::size_t limit_at = limit - in;
    return limit_at < scan_block ? scan_mask{1} << limit_at : 0u;
}

bool is_cr_lf(const char* text, std::size_t at, std::size_t size) {
    return text[at] == '\r' && at + 1 < size && text[at + 1] == '\n';
}

// The size of a chunk whose text was cut short at from: up to and including its LF, or limit
// bytes, with the LF of a CR LF that the limit parts, as that is the chunk's last character.
std::size_t chunk_end(const char* text, std::size_t from, std::size_t limit, std::size_t size) {
    if (auto* lf = static_cast<const char*>(std::memchr(text + from, '\n', limit - from))) {
        return static_cast<std::size_t>(lf - text) + 1;
    }
    return is_cr_lf(text, limit - 1, size) ? limit + 1 : limit;
}

std::size_t end_line(char* line, std::size_t column) {
    line[column] = '\0';
    return column;
}

} // namespace

std::size_t format_line(const char* text, std::size_t size, char* line, std::size_t* chunk_size) {
    const std::size_t limit = std::min(size, chunk_max);
    static_assert(chunk_max < line_max, "the limit is below line_max");
    std::size_t column = 0;
    // The blocks are taken at a fixed step, so that the next one can be loaded while this one
    // is still being looked at; the bytes that are not plain are then mended one by one.
    for (std::size_t in = 0;; in += scan_block) {
        const char* block = text + in;
        scan_mask stops = copy_block(block, line + column);
        // Whether the line may fill up or the chunk reach its limit in this block: as the line
        // never falls behind the text taken (column >= in) and the limit is below line_max, one
        // test does for both.
        bool near_end = column + scan_block > limit;
        if ((stops | static_cast<scan_mask>(near_end)) == 0) {
            column += scan_block;
            continue;
        }
        if (near_end) {
            stops |= full_stop(column, 0) | limit_stop(in, limit);
        }
        std::size_t done = 0; // bytes of the block that are in place
        while (stops != 0) {
            std::size_t at = lowest_bit(stops);
            stops &= stops - 1;
            column += at - done;
            done = at + 1;
            if (in + at == limit) {
                *chunk_size = limit;
                return end_line(line, column);
            }
            auto byte = static_cast<unsigned char>(block[at]);
            if (byte == '\0' || column == line_max) {
                *chunk_size = chunk_end(text, in + at, limit, size);
                return end_line(line, column);
            }
            if (byte == '\n' || is_cr_lf(text, in + at, size)) {
                line[column] = '\n';
                *chunk_size = in + done + (byte == '\r' ? 1 : 0);
                return end_line(line, column + 1);
            }
            // A tab and any other byte in one path: eight blanks go in first, of which those
            // past the tab's stop are overwritten or ignored.
            std::memcpy(line + column, "        ", tab_stop);
            bool tab = byte == '\t';
            line[column] = tab ? ' ' : '?';
            column = tab ? column + blanks_to_next_stop(column) : column + 1;
            // The bytes after this one, moved to where they now belong.
            move_block(block + done, line + column);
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
    line_number number{};
    number_start(&number);
    std::int64_t count = 0;
    // The chunks are taken straight from the source's buffer, and each numbered line is made in
    // the listing's own buffer, where it is to go: no byte is copied but into its place. A
    // failed read ends the listing like the end of the text, and so does a failed write, as
    // nothing more of the listing can be kept; the caller asks the streams.
    for (;;) {
        std::size_t size = 0;
        const char* text = stream_text(source, chunk_max, &size);
        if (size == 0 || stream_failed(listing)) {
            break;
        }
        char* out = stream_line_room(listing, line_number::field_copy + line_size);
        std::size_t field = put_number(number, out);
        // Counted on at once: the next line's wide copy of the number then reads bytes written
        // a whole line before, not ones still on their way, which it would have to wait for.
        number_next(&number);
        std::size_t chunk_size = 0;
        std::size_t length = format_line(text, size, out + field, &chunk_size);
        stream_take(source, chunk_size);
        stream_put_line(listing, field + length);
        ++count;
    }
    stream_write(listing, "\n\x1A", 2);
    return count;
}
