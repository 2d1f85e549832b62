// The listing's numbered lines, made with the wide scans of one scan path: Scan gives the block
// scans and copies (see listing_scan_*.cpp), this the rules of the listing, once for every path.
//
// Lines of plain printable text are taken straight from the LF mask of each block, several a
// block, and copied whole; a line with a tab or an odd byte in it, or one too long for a chunk,
// is formatted byte by byte where it needs to be (format_line).
//
// A struct of static functions, not a namespace: each of its functions is then made once for
// each scan path, compiled with that path's instructions, and never shared with another path's
// file, which may run on a processor that lacks them.
#pragma once

#include "byte_scan.hpp"
#include "line_number.hpp"
#include "listing_writer.hpp"
#include "platform/text_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Scan gives, for blocks of scan_block bytes that may be read whole:
//   copy_block(from, to): copies the block; a mask of the bytes that are not plain printable;
//   move_block(from, to): copies the block;
//   line_masks(block, &lf): the mask of the bytes that are not plain printable, and in *lf that
//     of the LFs;
//   cr_mask(block): the mask of the CRs;
//   count_bits(mask): the number of bits set in a mask;
//   field, load_field(from), store_field(field, to), add_field(a, b): field_copy bytes held at
//     once, and their sum byte by byte.
template <class Scan> struct line_formatter {
    static constexpr std::size_t tab_stop = 8;
    static constexpr std::size_t field_copy = line_number::field_copy;
    // Lines of at most this many bytes are taken from the masks: nearly every line of a source.
    static constexpr std::size_t plain_most = 2 * scan_block;

    // The line number as it is put in front of each line: the field held at once, counted up
    // with one addition to its units digit but at every tenth line. The number in memory is
    // behind it by pending lines.
    struct numbering {
        line_number number;
        typename Scan::field field; // "%4d  " and blanks after it
        typename Scan::field step;  // 1 in the units digit's byte
        std::size_t start;          // where the field starts in the number's text
        std::size_t length;         // the field's length
        std::size_t left;           // lines before the units digit wraps round
        std::size_t pending;
    };

    // What one go at the text took: bytes of text, bytes of listing, numbered lines.
    struct taken {
        std::size_t bytes;
        std::size_t written;
        std::int64_t lines;
    };

    /// format_line, for this scan path.
    static std::size_t format_line(const char* text, std::size_t size, char* line,
                                   std::size_t* chunk_size) {
        const std::size_t limit = size < chunk_max ? size : chunk_max;
        static_assert(chunk_max < line_max, "the limit is below line_max");
        std::size_t column = 0;
        // The blocks are taken at a fixed step, so that the next one can be loaded while this
        // one is still being looked at; the bytes that are not plain are then mended one by one.
        for (std::size_t in = 0;; in += scan_block) {
            const char* block = text + in;
            scan_mask stops = Scan::copy_block(block, line + column);
            // Whether the line may fill up or the chunk reach its limit in this block: as the
            // line never falls behind the text taken (column >= in) and the limit is below
            // line_max, one test does for both.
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
                // A tab and any other byte in one path: eight blanks go in first, of which
                // those past the tab's stop are overwritten or ignored.
                std::memcpy(line + column, "        ", tab_stop);
                bool tab = byte == '\t';
                line[column] = tab ? ' ' : '?';
                column = tab ? column + tab_stop - column % tab_stop : column + 1;
                // The bytes after this one, moved to where they now belong.
                Scan::move_block(block + done, line + column);
                if (column > line_max - scan_block) {
                    stops |= full_stop(column, done);
                }
            }
            column += scan_block - done;
        }
    }

    /// Lists the source's chunks, each a numbered line, to its end, or until a write to the
    /// listing fails: the number of chunks listed.
    static std::int64_t list_lines(text_stream* source, text_stream* listing) {
        numbering numbers{};
        number_start(&numbers.number);
        numbers.start = ~std::size_t{0};
        load_number(&numbers);
        std::int64_t count = 0;
        // The text is taken straight from the source's buffer, and the lines are made in the
        // listing's own buffer, where they are to go: no byte is copied but into its place. A
        // failed read ends the listing like the end of the text, and so does a failed write,
        // as nothing more of the listing can be kept; the caller asks the streams.
        for (;;) {
            std::size_t size = 0;
            const char* text = stream_text(source, stream_piece_max, &size);
            if (size == 0 || stream_failed(listing)) {
                break;
            }
            char* out = stream_line_room(listing, stream_piece_max);
            // Less than was asked for is all that is left of the text.
            taken done = take_lines(text, size, size < stream_piece_max, out, &numbers);
            stream_take(source, done.bytes);
            stream_put_line(listing, done.written);
            count += done.lines;
        }
        return count;
    }

    /// As list_lines, one chunk at a time: for a path whose wide scans of a line cost less
    /// than a second look at each block, as that of list_lines.
    static std::int64_t list_chunks(text_stream* source, text_stream* listing) {
        numbering numbers{};
        number_start(&numbers.number);
        numbers.start = ~std::size_t{0};
        load_number(&numbers);
        std::int64_t count = 0;
        for (;;) {
            std::size_t size = 0;
            const char* text = stream_text(source, chunk_max, &size);
            if (size == 0 || stream_failed(listing)) {
                break;
            }
            char* out = stream_line_room(listing, field_copy + line_size);
            std::size_t field = put_field(numbers, out);
            next_number(&numbers);
            std::size_t chunk_size = 0;
            std::size_t length = format_line(text, size, out + field, &chunk_size);
            stream_take(source, chunk_size);
            stream_put_line(listing, field + length);
            ++count;
        }
        return count;
    }

  private:
    // Where a block is copied to column, the stop bit at which the line becomes full, if that
    // lies in the block past from; else 0.
    static scan_mask full_stop(std::size_t column, std::size_t from) {
        std::size_t full_at = from + (line_max - column);
        return full_at < scan_block ? scan_mask{1} << full_at : 0u;
    }

    // For the block at in, the stop bit at which the chunk has taken its most bytes, if that
    // lies in the block; else 0.
    static scan_mask limit_stop(std::size_t in, std::size_t limit) {
        std::size_t limit_at = limit - in;
        return limit_at < scan_block ? scan_mask{1} << limit_at : 0u;
    }

    static bool is_cr_lf(const char* text, std::size_t at, std::size_t size) {
        return text[at] == '\r' && at + 1 < size && text[at + 1] == '\n';
    }

    // The size of a chunk whose text was cut short at from: up to and including its LF, or
    // limit bytes, with the LF of a CR LF that the limit parts, as that is the chunk's last
    // character.
    static std::size_t chunk_end(const char* text, std::size_t from, std::size_t limit,
                                 std::size_t size) {
        if (auto* lf = static_cast<const char*>(std::memchr(text + from, '\n', limit - from))) {
            return static_cast<std::size_t>(lf - text) + 1;
        }
        return is_cr_lf(text, limit - 1, size) ? limit + 1 : limit;
    }

    static std::size_t end_line(char* line, std::size_t column) {
        line[column] = '\0';
        return column;
    }

    // Takes the field of the number in memory, which is then no longer behind.
    static void load_number(numbering* numbers) {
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
        numbers->pending = 0;
    }

    // Puts the number's field at out, in a copy of field_copy bytes of which those past the
    // field are for the text to overwrite: the field's length.
    static std::size_t put_field(const numbering& numbers, char* out) {
        Scan::store_field(numbers.field, out);
        return numbers.length;
    }

    static void next_number(numbering* numbers) {
        if (numbers->left != 0) {
            numbers->field = Scan::add_field(numbers->field, numbers->step);
            --numbers->left;
            ++numbers->pending;
        } else {
            number_add(&numbers->number, numbers->pending + 1);
            load_number(numbers);
        }
    }

    // Copies size bytes in whole blocks: up to scan_block - 1 bytes more are read and written.
    static void copy_text(const char* from, char* to, std::size_t size) {
        for (std::size_t at = 0; at < size; at += scan_block) {
            Scan::move_block(from + at, to + at);
        }
    }

    // The most bytes that a line of size bytes with odd_bytes odd ones among them puts past
    // where it is put, its field and CR LF included.
    static std::size_t line_extent(std::size_t size, std::size_t odd_bytes) {
        if (odd_bytes == 0) {
            return field_copy + size + scan_block + 1;
        }
        // Each odd byte takes at most a tab's columns, and format_line writes whole blocks.
        std::size_t columns = size + (tab_stop - 1) * odd_bytes;
        return field_copy + (columns < line_max ? columns : line_max) + scan_block + tab_stop + 1;
    }

    // Takes the short lines that begin at done->bytes, one after the other, while each is
    // whole in text[0, size), shorter than plain_most bytes and fits in the room: the lines of
    // plain printable characters straight from the masks, the others with format_line. Each is
    // put at out + done->written, with its field and CR LF.
    static void take_short_lines(const char* text, std::size_t size, char* out, taken* done,
                                 numbering* numbers) {
        // Kept in locals while the lines are made: the stores of the lines' bytes could be to
        // any memory, for all the compiler knows, and would make it load these again.
        taken now = *done;
        typename Scan::field field = numbers->field;
        typename Scan::field step = numbers->step;
        std::size_t field_length = numbers->length;
        std::size_t until_wrap = numbers->left;
        std::size_t pending = numbers->pending;
        auto keep = [&] {
            *done = now;
            numbers->field = field;
            numbers->left = until_wrap;
            numbers->pending = pending;
        };
        std::size_t earlier_odd = 0; // the line's odd bytes in earlier blocks
        // Every bit of odd for a byte before the line's start (now.bytes) is cleared.
        for (std::size_t in = now.bytes; in < size; in += scan_block) {
            const char* block = text + in;
            scan_mask lfs = 0;
            scan_mask odd = Scan::line_masks(block, &lfs) & ~lfs;
            std::size_t left = size - in;
            scan_mask whole = left < scan_block ? (scan_mask{1} << left) - 1 : ~scan_mask{0};
            // A CR that an LF in the block follows is the line end's, and no odd byte.
            scan_mask line_end_crs = 0;
            if (odd != 0) {
                line_end_crs = Scan::cr_mask(block) & lfs >> 1;
                odd &= ~line_end_crs;
            }
            lfs &= whole;
            while (lfs != 0) {
                scan_mask lf = lfs & (0 - lfs);
                std::size_t start = now.bytes;
                std::size_t next = in + lowest_bit(lfs) + 1;
                std::size_t odd_bytes = earlier_odd + Scan::count_bits(odd & (lf - 1));
                if (next - start > plain_most ||
                    now.written + line_extent(next - start, odd_bytes) > stream_piece_max) {
                    keep();
                    return;
                }
                char* to = out + now.written;
                Scan::store_field(field, to);
                to += field_length;
                if (until_wrap != 0) {
                    field = Scan::add_field(field, step);
                    --until_wrap;
                    ++pending;
                } else {
                    keep();
                    next_number(numbers);
                    field = numbers->field;
                    step = numbers->step;
                    field_length = numbers->length;
                    until_wrap = numbers->left;
                    pending = numbers->pending;
                }
                std::size_t length = 0;
                if (odd_bytes == 0) {
                    length = next - 1 - ((line_end_crs & lf >> 1) != 0 ? 1 : 0) - start;
                    copy_text(text + start, to, length);
                    to[length] = '\r';
                    to[length + 1] = '\n';
                    length += 2;
                } else {
                    std::size_t chunk_size = 0;
                    length = with_cr_lf(to, format_line(text + start, next - start, to, &chunk_size));
                }
                now.written = static_cast<std::size_t>(to - out) + length;
                ++now.lines;
                now.bytes = next;
                earlier_odd = 0;
                odd &= 0 - (lf << 1);
                lfs &= lfs - 1;
            }
            // The line goes on past the block. A long one is left to take_chunk, which would
            // otherwise scan again what was scanned here.
            earlier_odd += Scan::count_bits(odd & whole);
            if (left <= scan_block || in + scan_block - now.bytes >= plain_most) {
                break;
            }
        }
        keep();
    }

    // The line of length bytes at line with a last LF made CR LF: its new length.
    static std::size_t with_cr_lf(char* line, std::size_t length) {
        if (length > 0 && line[length - 1] == '\n') {
            line[length - 1] = '\r';
            line[length++] = '\n';
        }
        return length;
    }

    // Takes the chunk at done->bytes the long way, with format_line.
    static void take_chunk(const char* text, std::size_t size, char* out, taken* done,
                           numbering* numbers) {
        char* to = out + done->written;
        std::size_t field = put_field(*numbers, to);
        next_number(numbers);
        std::size_t chunk_size = 0;
        std::size_t length = with_cr_lf(
            to + field, format_line(text + done->bytes, size - done->bytes, to + field, &chunk_size));
        done->bytes += chunk_size;
        done->written += field + length;
        ++done->lines;
    }

    // Lists chunks from text[0, size) at out, for as long as they fit in stream_piece_max bytes
    // and are whole in the text: all the text if it has ended. The lines end in CR LF but for
    // the last, which ends in LF, as stream_put_line takes it. Takes at least one chunk.
    static taken take_lines(const char* text, std::size_t size, bool ended, char* out,
                            numbering* numbers) {
        constexpr std::size_t chunk_room = field_copy + line_size + 2;
        static_assert(chunk_room <= stream_piece_max, "a chunk fits");
        taken done{0, 0, 0};
        for (;;) {
            take_short_lines(text, size, out, &done, numbers);
            bool whole = ended || size - done.bytes >= chunk_max;
            if (done.bytes == size || !whole || done.written + chunk_room > stream_piece_max) {
                break;
            }
            take_chunk(text, size, out, &done, numbers);
        }
        if (done.written > 0 && out[done.written - 1] == '\n') {
            out[done.written - 2] = '\n';
            --done.written;
        }
        return done;
    }
};
