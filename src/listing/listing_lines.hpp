// The listing's numbered lines, made with the wide scans of one scan path: Scan gives the block
// scans and copies (see listing_scan_*.cpp), this the rules of the listing, once for every path.
//
// A struct of static functions, not a namespace: each of its functions is then made once for
// each scan path, compiled with that path's instructions, and never shared with another path's
// file, which may run on a processor that lacks them.
#pragma once

#include "scan/byte_scan.hpp"
#include "listing/line_numbering.hpp"
#include "listing/listing_scan.hpp"
#include "listing/listing_writer.hpp"
#include "io/text_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Scan gives, for blocks of scan_block bytes that may be read whole:
//   copy_block(from, to): copies the block; a mask of the bytes that are not plain printable
//     (the bytes past the block's first LF may be left out: the line ends there);
//   move_block(from, to): copies the block;
//   field, load_field(from), store_field(field, to), add_field(a, b): field_copy bytes held at
//     once, and their sum byte by byte.

template <class Scan> struct line_formatter {
    static constexpr std::size_t tab_stop = 8;
    using numbering = line_numbering<Scan>;
    static constexpr std::size_t field_copy = numbering::field_copy;
    // The space a numbered line takes, with its CR LF, and the wide stores past it.
    static constexpr std::size_t line_space = field_copy + line_size;

    /// format_line, for this scan path.
    static std::size_t format_line(const char* text, std::size_t size, char* line,
                                   std::size_t* chunk_size) {
        std::size_t length = make_line(text, size, line, chunk_size);
        // A CR in the text shows as '?': a CR LF in the line is its end, which is LF here.
        if (length >= 2 && line[length - 2] == '\r') {
            line[length - 2] = '\n';
            line[--length] = '\0';
        }
        return length;
    }

    /// Lists the source's chunks, each a numbered line, to its end, or until a write to the
    /// listing fails: the number of chunks listed.
    static std::int64_t list_lines(text_stream* source, text_stream* listing) {
        numbering numbers{};
        numbering::start_at_one(&numbers);
        std::uint64_t count = 0;
        // The chunks are taken straight from the source's buffer, and each numbered line is
        // made in the listing's own buffer, where it is to go: no byte is copied but into its
        // place. A failed read ends the listing like the end of the text, and so does a failed
        // write, as nothing more of the listing can be kept; the caller asks the streams.
        for (;;) {
            std::size_t size = 0;
            const char* text = stream_text(source, stream_span_max, &size);
            if (size == 0 || stream_failed(listing)) {
                break;
            }
            // The chunks that are whole in the text made ready, all of it if the text has
            // ended (less than was asked for is all that is left of it), taken one after the
            // other: the next chunk's start is then known at once. Had the text not ended, at
            // least stream_span_max bytes are ready, so that the first chunk is whole.
            const bool ended = size < stream_span_max;
            const char* const end = text + size;
            const char* const last_start = ended ? end : end - chunk_max + 1;
            const char* chunk = text;
            // The lines go straight into the space that the listing's buffer offers, as many as
            // fit with a whole line's space after the last one's start, and are handed to the
            // stream together.
            do {
                std::size_t space = 0;
                char* const start = stream_space(listing, line_space, &space);
                char* const out = put_lines(&numbers, &chunk, end, last_start, start,
                                            start + (space - line_space), &count);
                stream_put(listing, static_cast<std::size_t>(out - start));
            } while (chunk < last_start && !stream_failed(listing));
            stream_take(source, static_cast<std::size_t>(chunk - text));
        }
        return static_cast<std::int64_t>(count);
    }

  private:
    // Puts a numbered line at out for each chunk from *chunk on, the first whatever the space,
    // while a chunk starts before last_start and the last line put started no later than
    // last_out: where the lines end. *chunk is then the next chunk's start, and *lines counts
    // the lines put.
    static char* put_lines(numbering* numbers, const char** chunk, const char* end,
                           const char* last_start, char* out, const char* last_out,
                           std::uint64_t* lines) {
        // Held here, where no store to the lines can reach them, so that they stay in registers.
        numbering held = *numbers;
        const char* at = *chunk;
        std::uint64_t put = *lines;
        do {
            out += numbering::put(held, out);
            numbering::next(&held);
            std::size_t chunk_size = 0;
            out += make_line(at, static_cast<std::size_t>(end - at), out, &chunk_size);
            at += chunk_size;
            ++put;
        } while (at < last_start && out <= last_out);
        *numbers = held;
        *chunk = at;
        *lines = put;
        return out;
    }

    // format_line, but for a line end put as CR LF, as it goes to the listing's file.
    static std::size_t make_line(const char* text, std::size_t size, char* line,
                                 std::size_t* chunk_size) {
#if !defined(VORLIST_SMALL_CODE)
        // Left out where the program must be small: it only makes the listing faster.
        if (size > scan_block) {
            return make_short_line(text, size, line, chunk_size);
        }
#endif
        return format_from(text, size, line, chunk_size, 0, 0);
    }

#if !defined(VORLIST_SMALL_CODE)
    // make_line for a text that goes on past its first block. Most lines end in that block,
    // with no byte in it that is not plain but tabs and the line end: those take the few tests
    // that such a block needs. As the text goes on past it, the block holds no text's end, and
    // the line can fill up in no block of 64 bytes but the eighth (a tab takes 8 columns at
    // most): the chunk's limit and line_max are not tested.
    static std::size_t make_short_line(const char* text, std::size_t size, char* line,
                                       std::size_t* chunk_size) {
        static_assert(chunk_max >= scan_block && line_max >= tab_stop * scan_block,
                      "no first block reaches the chunk's limit or fills the line");
        scan_mask stops = Scan::copy_block(text, line);
        // Each byte's column is its place in the block and the columns the tabs before it added.
        std::size_t added = 0;
        while (stops != 0) {
            std::size_t at = lowest_bit(stops);
            stops &= stops - 1;
            char byte = text[at];
            std::size_t column = at + added;
            if (byte == '\t') {
                std::memcpy(line + column, "        ", tab_stop);
                std::size_t next = next_tab_stop(column);
                Scan::move_block(text + at + 1, line + next);
                added = next - at - 1;
            } else if (byte == '\n' || is_cr_lf(text, at, size)) {
                *chunk_size = at + (byte == '\r' ? 2 : 1);
                return end_with_lf(line, column);
            } else {
                // A byte with rules of its own: the line is made again by the rules in full.
                return format_from(text, size, line, chunk_size, 0, 0);
            }
        }
        return format_from(text, size, line, chunk_size, scan_block, scan_block + added);
    }
#endif

    // The chunk that a line is made of: its text, the bytes of it that may be read, and the
    // most that the chunk takes of them.
    struct chunk_text {
        const char* text;
        std::size_t size;
        std::size_t limit;
    };

    // format_line from the block at in, which is to go to column, on: the blocks before it are
    // in place, and they hold no text's end, no NUL and no line end.
    static std::size_t format_from(const char* text, std::size_t size, char* line,
                                   std::size_t* chunk_size, std::size_t in, std::size_t column) {
        const chunk_text chunk{text, size, std::min(size, chunk_max)};
        static_assert(chunk_max < line_max, "the limit is below line_max");
        // The blocks are taken at a fixed step, so that the next one can be loaded while this
        // one is still being looked at; the bytes that are not plain are then mended one by one.
        for (;; in += scan_block) {
            scan_mask stops = Scan::copy_block(text + in, line + column);
            // Whether the line may fill up or the chunk reach its limit in this block: as the
            // line never falls behind the text taken (column >= in) and the limit is below
            // line_max, one test does for both.
            bool near_end = column + scan_block > chunk.limit;
            if ((stops | static_cast<scan_mask>(near_end)) == 0) {
                column += scan_block;
                continue;
            }
            if (near_end) {
                stops |= full_stop(column, 0) | limit_stop(in, chunk.limit);
            }
            std::size_t length = 0;
            if (mend_block(chunk, in, stops, line, &column, &length, chunk_size)) {
                return length;
            }
        }
    }

    // Mends, one by one, the bytes at the stops of the block at in, copied to *column: each
    // tab or byte that is not plain, with the bytes after it moved to where they now belong.
    // Tells whether the line ends in the block: then its length is in *length and the chunk's
    // size in *chunk_size; else *column has moved past the block.
    static bool mend_block(const chunk_text& chunk, std::size_t in, scan_mask stops, char* line,
                           std::size_t* column, std::size_t* length, std::size_t* chunk_size) {
        const char* block = chunk.text + in;
        std::size_t to = *column; // where the block's next byte in place goes
        std::size_t done = 0;     // bytes of the block that are in place
        while (stops != 0) {
            std::size_t at = lowest_bit(stops);
            stops &= stops - 1;
            to += at - done;
            done = at + 1;
            char byte = block[at];
            if (end_at(chunk, in + at, byte, line, to, length, chunk_size)) {
                return true;
            }
            to = put_tab_or_mark(line, to, byte);
            Scan::move_block(block + done, line + to);
            if (to > line_max - scan_block) {
                stops |= full_stop(to, done);
            }
        }
        *column = to + scan_block - done;
        return false;
    }

    // Tells whether the chunk's line ends at its byte at, text[at], which is to go to column:
    // at the chunk's limit, a NUL, a full line, an LF or a CR LF. If so, ends the line there,
    // with its length in *length and the chunk's size in *chunk_size.
    static bool end_at(const chunk_text& chunk, std::size_t at, char text_at, char* line,
                       std::size_t column, std::size_t* length, std::size_t* chunk_size) {
        if (at == chunk.limit) {
            *chunk_size = chunk.limit;
            *length = end_line(line, column);
            return true;
        }
        auto byte = static_cast<unsigned char>(text_at);
        if (byte == '\0' || column == line_max) {
            *chunk_size = chunk_end(chunk.text, at, chunk.limit, chunk.size);
            *length = end_line(line, column);
            return true;
        }
        if (byte == '\n' || is_cr_lf(chunk.text, at, chunk.size)) {
            *chunk_size = at + (byte == '\r' ? 2 : 1);
            *length = end_with_lf(line, column);
            return true;
        }
        return false;
    }

    // Puts at column the blanks of a tab or the '?' of another byte that is not plain: the
    // column after them. Eight blanks go in first either way, so that both take one path; those
    // past the tab's stop are overwritten or ignored.
    static std::size_t put_tab_or_mark(char* line, std::size_t column, char byte) {
        std::memcpy(line + column, "        ", tab_stop);
        bool tab = byte == '\t';
        line[column] = tab ? ' ' : '?';
        return tab ? next_tab_stop(column) : column + 1;
    }

    // The tab rule: a tab at column takes the line to the next multiple of tab_stop.
    static std::size_t next_tab_stop(std::size_t column) {
        return column - column % tab_stop + tab_stop;
    }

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

    // Ends the line with its line end, CR LF, at column: its length.
    static std::size_t end_with_lf(char* line, std::size_t column) {
        line[column] = '\r';
        line[column + 1] = '\n';
        return column + 2;
    }
};

/// The scan path that Scan makes, under its name, with its scan for lone CRs.
template <class Scan>
constexpr listing_scan_path
make_scan_path(const char* name, bool (*lone_cr_scan)(const char*, std::size_t)) noexcept {
    using lines = line_formatter<Scan>;
    listing_scan_path path{};
    path.name = name;
    path.format_line = lines::format_line;
    path.list_lines = lines::list_lines;
    path.has_lone_cr = lone_cr_scan;
    return path;
}
