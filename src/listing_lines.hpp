// The listing's numbered lines, made with the wide scans of one scan path: Scan gives the block
// scans and copies (see listing_scan_*.cpp), this the rules of the listing, once for every path.
//
// A struct of static functions, not a namespace: each of its functions is then made once for
// each scan path, compiled with that path's instructions, and never shared with another path's
// file, which may run on a processor that lacks them.
#pragma once

#include "byte_scan.hpp"
#include "line_number.hpp"
#include "listing_writer.hpp"
#include "platform/text_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Scan gives, for blocks of scan_block bytes that may be read whole:
//   copy_block(from, to): copies the block; a mask of the bytes that are not plain printable;
//   move_block(from, to): copies the block;
//   line_masks(block, &lfs): the mask of the bytes that are not plain printable, and in *lfs
//     that of the LFs;
//   tab_cr_masks(block, &crs): the mask of the tabs, and in *crs that of the CRs;
//   field, load_field(from), store_field(field, to), add_field(a, b): field_copy bytes held at
//     once, and their sum byte by byte.
template <class Scan> struct line_formatter {
    static constexpr std::size_t tab_stop = 8;
    static constexpr std::size_t field_copy = line_number::field_copy;
    // Lines are taken from the masks while they are shorter than this in the blocks looked at
    // so far: nearly every line of a source. One of them has fewer than short_most +
    // scan_block bytes, far fewer than a chunk.
    static constexpr std::size_t short_most = 2 * scan_block;
    static_assert(short_most + scan_block < chunk_max, "a short line is one chunk");

    // The line number as it is put in front of each line: the field held at once, counted up
    // with one addition to its units digit but at every tenth line. The number in memory is
    // behind it by loaded_left - left lines.
    // What one go at the text took: bytes of text, bytes of listing, numbered lines.
    struct taken {
        std::size_t bytes;
        std::size_t written;
        std::int64_t lines;
    };

    struct numbering {
        line_number number;
        typename Scan::field field; // "%4d  " and blanks after it
        typename Scan::field step;  // 1 in the units digit's byte
        std::size_t start;          // where the field starts in the number's text
        std::size_t length;         // the field's length
        std::size_t left;           // lines before the units digit wraps round
        std::size_t loaded_left;    // left when the field was taken from the number
    };

    /// format_line, for this scan path.
    static std::size_t format_line(const char* text, std::size_t size, char* line,
                                   std::size_t* chunk_size) {
        const std::size_t limit = std::min(size, chunk_max);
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

    static std::int64_t list_chunks(text_stream* source, text_stream* listing) {
        numbering numbers{};
        number_start(&numbers.number);
        numbers.start = ~std::size_t{0};
        load_number(&numbers);
        std::int64_t count = 0;
        // The chunks are taken straight from the source's buffer, and each numbered line is
        // made in the listing's own buffer, where it is to go: no byte is copied but into its
        // place. A failed read ends the listing like the end of the text, and so does a failed
        // write, as nothing more of the listing can be kept; the caller asks the streams.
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
        numbers->loaded_left = numbers->left;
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
        } else {
            number_add(&numbers->number, numbers->loaded_left + 1);
            load_number(numbers);
        }
    }

    // Copies size bytes in whole blocks: up to scan_block - 1 bytes more are read and written.
    static void copy_text(const char* from, char* to, std::size_t size) {
        for (std::size_t at = 0; at < size; at += scan_block) {
            Scan::move_block(from + at, to + at);
        }
    }

    // The line of size bytes of text, which end with its LF, formatted at to with its LF as CR
    // LF: the line's length.
    static std::size_t put_odd_line(const char* text, std::size_t size, char* to) {
        std::size_t chunk_size = 0;
        return with_cr_lf(to, format_line(text, size, to, &chunk_size));
    }

    // The line of length bytes at line with a last LF made CR LF: its new length.
    static std::size_t with_cr_lf(char* line, std::size_t length) {
        if (length > 0 && line[length - 1] == '\n') {
            line[length - 1] = '\r';
            line[length++] = '\n';
        }
        return length;
    }

    // Puts the line's text from *from up to upto at *to, with the blanks of a tab at upto if
    // tab: false, with nothing put, where it would go past most.
    static bool put_span(const char** from, const char* upto, char** to, const char* most) {
        auto span = static_cast<std::size_t>(upto - *from);
        if (*to + span > most) {
            return false;
        }
        copy_text(*from, *to, span);
        *to += span;
        *from = upto + 1;
        return true;
    }

    // Puts at line the text of a line from start to end whose tabs are those of tabs, for the
    // block at block, and earlier_tabs, for the block before it: where it ends, or null where
    // it would go past most.
    static char* put_tabbed_line(const char* start, const char* end, const char* block,
                                 scan_mask tabs, scan_mask earlier_tabs, char* line,
                                 const char* most) {
        const char* from = start;
        char* to = line;
        for (int half = 0; half < 2; ++half) {
            const char* base = half == 0 ? block - scan_block : block;
            for (scan_mask each = half == 0 ? earlier_tabs : tabs; each != 0; each &= each - 1) {
                if (!put_span(&from, base + lowest_bit(each), &to, most)) {
                    return nullptr;
                }
                std::memcpy(to, "        ", tab_stop);
                to += tab_stop - static_cast<std::size_t>(to - line) % tab_stop;
            }
        }
        return put_span(&from, end, &to, most) ? to : nullptr;
    }

    // Takes the short lines that begin at done->bytes, one after the other, straight from the
    // masks, for as long as the blocks that hold them are whole in text[0, size), the lines fit
    // in the room and hold no byte but plain printable ones and tabs, ended by LF or CR LF:
    // each is put at out + done->written, with its field and CR LF.
    [[gnu::noinline]] static void take_short_lines(const char* text, std::size_t size, char* out,
                                                   taken* done, numbering* numbers) {
        if (size - done->bytes < scan_block) {
            return;
        }
        const char* const last_block = text + (size - scan_block);
        // A line's text may reach out_most: its stores go a block and a tab's blanks past it.
        char* const out_most = out + (stream_piece_max - (scan_block + tab_stop + 2));
        // Kept in locals while the lines are made: the stores of the lines' bytes could be to
        // any memory, for all the compiler knows, and would make it load these again.
        const char* start = text + done->bytes; // where the line begins
        char* to = out + done->written;
        std::int64_t lines = 0;
        typename Scan::field field = numbers->field;
        typename Scan::field step = numbers->step;
        std::size_t field_length = numbers->length;
        std::size_t until_wrap = numbers->left;
        auto finish = [&] {
            done->bytes = static_cast<std::size_t>(start - text);
            done->written = static_cast<std::size_t>(to - out);
            done->lines += lines;
            numbers->field = field;
            numbers->left = until_wrap;
        };
        scan_mask earlier_tabs = 0; // the line's tabs in the block before
        // The bits of odd and tabs for the bytes before start are clear.
        for (const char* block = start;; block += scan_block) {
            scan_mask lfs = 0;
            scan_mask odd = Scan::line_masks(block, &lfs) & ~lfs;
            scan_mask tabs = 0;
            if (odd != 0) {
                scan_mask crs = 0;
                tabs = Scan::tab_cr_masks(block, &crs);
                // A CR that an LF in the block follows is the line end's, and no odd byte.
                odd &= ~(tabs | (crs & lfs >> 1));
            }
            for (; lfs != 0; lfs &= lfs - 1) {
                scan_mask below = (lfs & (0 - lfs)) - 1; // the bits before this LF
                if ((odd & below) != 0) {
                    return finish();
                }
                const char* lf = block + lowest_bit(lfs);
                const char* end = lf > start && lf[-1] == '\r' ? lf - 1 : lf;
                Scan::store_field(field, to);
                char* line = to + field_length;
                char* at = line;
                if (((tabs & below) | earlier_tabs) == 0) {
                    auto length = static_cast<std::size_t>(end - start);
                    if (line + length > out_most) {
                        return finish();
                    }
                    copy_text(start, line, length);
                    at += length;
                } else {
                    // Past most, the line would reach line_max: format_line's.
                    const char* most = line + (line_max - 1) < out_most ? line + (line_max - 1)
                                                                        : out_most;
                    at = put_tabbed_line(start, end, block, tabs & below, earlier_tabs, line,
                                         most);
                    if (at == nullptr) {
                        return finish();
                    }
                    tabs &= ~below;
                    earlier_tabs = 0;
                }
                at[0] = '\r';
                at[1] = '\n';
                to = at + 2;
                start = lf + 1;
                ++lines;
                if (until_wrap != 0) {
                    field = Scan::add_field(field, step);
                    --until_wrap;
                } else {
                    // Every tenth line: the number in memory catches up, tens and all.
                    numbers->left = 0;
                    next_number(numbers);
                    field = numbers->field;
                    step = numbers->step;
                    field_length = numbers->length;
                    until_wrap = numbers->left;
                }
            }
            // The line goes on past the block: a long one is left to take_chunk, and so is one
            // with an odd byte, or with tabs in two blocks before its end.
            if (odd != 0 || earlier_tabs != 0 || block == last_block ||
                block + scan_block - start >= static_cast<std::ptrdiff_t>(short_most) ||
                block + scan_block > last_block) {
                return finish();
            }
            earlier_tabs = tabs;
        }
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
