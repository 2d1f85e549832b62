// Text streams with the DOS conventions over file handles, in binary on every system: a C
// library's text mode differs between systems (some keep a lone CR), so the conventions are
// done here, as the bytes are copied.
#include "io/text_stream.hpp"

#include "io/write_behind.hpp"
#include "platform/file_handle.hpp"
#include "scan/byte_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Large enough that reads and writes go to the system in big blocks, small enough to stay in
// the processor's cache. A build may set another size: a system with little memory needs a
// smaller one, and the fuzzers a tiny one, so that their short inputs cross every buffer's
// edge. The listing's bytes are the same whatever the size.
#if defined(VORLIST_STREAM_BUFFER)
constexpr std::size_t buffer_size = VORLIST_STREAM_BUFFER;
#else
constexpr std::size_t buffer_size = std::size_t{192} * 1024;
#endif
static_assert(buffer_size >= 64, "room for a read and a write of some size");
// The listing is written in whole blocks of this size, but for its end.
constexpr std::size_t write_block = std::min(std::size_t{64} * 1024, buffer_size);
static_assert(buffer_size % write_block == 0, "a full buffer is whole blocks");
// A buffer holds buffer_size bytes and a piece more: the text left over from the last read
// when the next one comes, or the line begun past the last whole block when the buffer is
// written out. Full reads and writes then take buffer_size bytes, and little is moved.
constexpr std::size_t buffer_room = buffer_size + stream_piece_max;

// Write-back, where it is asked for, is started a range of this size at a time.
constexpr std::uint64_t writeback_range = std::uint64_t{8} << 20;
// Room, where it is asked for, is set aside this far ahead of the writes.
constexpr std::uint64_t reserve_range = std::uint64_t{8} << 20;

constexpr char ctrl_z = 0x1A;

} // namespace

struct text_stream {
    int handle;
    bool writing;
    bool failed;       // a read or a write has failed
    bool ended;        // reading: the end of the file or a Ctrl-Z is reached
    bool short_read;   // reading: the last read gave less than the buffer holds
    bool writeback;    // writing: write-back is started as the file is written
    bool reserve;      // writing: room is set aside ahead of the writes
    bool reserved;     // writing: room was asked for, and what is left goes at the close
    bool behind_asked; // writing: a thread to write behind has been asked for, once
    // Writing: the bytes written to the file, and of them those whose write-back has started.
    std::uint64_t written;
    std::uint64_t writeback_from;
    // Writing: the bytes of the file for which room has been asked.
    std::uint64_t reserved_to;
    // Reading: buffer[start, end) holds text not yet taken, cut off at a Ctrl-Z; every CR in it
    // stands directly before an LF.
    // Writing: buffer[0, end) holds bytes not yet written.
    std::size_t start;
    std::size_t end;
    // Writing: the thread that writes the full buffers out while the next ones are filled, once
    // the first buffer is full; null before, and in a build without threads.
    write_behind* behind;
    // own_buffer, or while a thread writes behind, one of the ring's buffers.
    char* buffer;
    // The padding lets the wide scans read whole blocks past the end of the text.
    char own_buffer[buffer_room + scan_padding];
};

namespace {

text_stream* stream_for(int handle, bool writing) {
    if (handle < 0) {
        return nullptr;
    }
    // Zeroed, so that the wide scans never look at bytes that were never written.
    auto* stream = static_cast<text_stream*>(std::calloc(1, sizeof(text_stream)));
    if (stream == nullptr) {
        (void)handle_close(handle);
        return nullptr;
    }
    stream->handle = handle;
    stream->writing = writing;
    stream->buffer = stream->own_buffer;
    return stream;
}

// Removes every CR from bytes[0, size) in place; gives the new size.
std::size_t drop_cr(char* bytes, std::size_t size) {
    auto* out = static_cast<char*>(std::memchr(bytes, '\r', size));
    if (out == nullptr) {
        return size;
    }
    char* const end = bytes + size;
    const char* in = out + 1;
    while (in < end) {
        auto* cr =
            static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
        const char* span_end = cr != nullptr ? cr : end;
        std::size_t span = static_cast<std::size_t>(span_end - in);
        std::memmove(out, in, span);
        out += span;
        in = cr != nullptr ? cr + 1 : end;
    }
    return static_cast<std::size_t>(out - bytes);
}

// Takes the size bytes just read at text as text: up to a Ctrl-Z (*ended is then set), and
// without the CRs that do not stand before an LF: the size of the text. A CR before an LF stays,
// to be read with it as the line end: in a DOS file every line has one, and moving each line's
// bytes to drop it would cost more than the rest of the reading. The last byte read counts as
// having no LF after it, so a CR there goes too.
std::size_t take_text(char* text, std::size_t size, bool* ended) {
    // Nothing after the first Ctrl-Z is text, not even later in this file.
    if (auto* eof = static_cast<const char*>(std::memchr(text, ctrl_z, size))) {
        size = static_cast<std::size_t>(eof - text);
        *ended = true;
    }
    if (auto* cr = static_cast<char*>(std::memchr(text, '\r', size))) {
        auto before = static_cast<std::size_t>(cr - text);
        if (has_lone_cr(cr, size - before)) {
            size = before + drop_cr(cr, size - before);
        }
    }
    return size;
}

// Reads once, at most room bytes, into into, and takes what came in as text: its size, or 0 at
// the file's end, after a failed read (stream->ended or stream->failed then set) or where the
// read held no text (only CRs).
std::size_t read_text(text_stream* stream, char* into, std::size_t room) {
    io_result got = handle_read(stream->handle, into, room);
    if (got.failure != file_failure::none) {
        stream->failed = true;
        return 0;
    }
    if (got.count == 0) {
        stream->ended = true;
        return 0;
    }
    stream->short_read = got.count < buffer_size;
    return take_text(into, got.count, &stream->ended);
}

// Reads text behind what is left until want bytes are there, or the text has ended, or reading
// has failed. A read that fails loses the chunk it was reading: the text is cut after its last
// LF, behind which stands, as fewer than want bytes are left, that chunk's beginning.
void fill(text_stream* stream, std::size_t want) {
    while (stream->end - stream->start < want && !stream->ended && !stream->failed) {
        std::size_t left = stream->end - stream->start;
        std::memmove(stream->buffer, stream->buffer + stream->start, left);
        stream->start = 0;
        stream->end = left;
        stream->end += read_text(stream, stream->buffer + left, buffer_size);
        if (stream->failed) {
            while (stream->end > 0 && stream->buffer[stream->end - 1] != '\n') {
                --stream->end;
            }
        }
    }
}

// Starts the write-back of the bytes written since it last started: of every whole range, or,
// once the stream closes, of all of them.
void start_writeback(text_stream* stream, bool closing) {
    std::uint64_t upto =
        closing ? stream->written : stream->written - stream->written % writeback_range;
    if (upto > stream->writeback_from) {
        handle_start_writeback(stream->handle, stream->writeback_from,
                               upto - stream->writeback_from);
        stream->writeback_from = upto;
    }
}

// Asks for the room of the next range where the size bytes about to be written would pass the
// room asked for. Only a full buffer asks, so a file that one buffer holds never does.
void reserve_ahead(text_stream* stream, std::size_t size) {
    std::uint64_t upto = stream->written + size;
    if (size < buffer_size) {
        return;
    }
    if (upto > stream->reserved_to) {
        std::uint64_t to = upto - upto % reserve_range + reserve_range;
        // A file system may keep part of the room it was asked for even where it reports that
        // it could not set all of it aside (ext4 on a disk that fills up): what is left past
        // the end is given back at the close either way.
        (void)handle_reserve(stream->handle, stream->reserved_to, to - stream->reserved_to);
        stream->reserved = true;
        stream->reserved_to = to;
    }
}

// Writes bytes[0, size) to the file, and starts the write-back of what is written where it is
// asked for: false where a write failed. While a thread writes behind, only it calls this.
bool write_bytes(text_stream* stream, const char* bytes, std::size_t size) {
    if (stream->reserve) {
        reserve_ahead(stream, size);
    }
    std::size_t left = size;
    while (left > 0) {
        io_result put = handle_write(stream->handle, bytes, left);
        if (put.failure != file_failure::none) {
            return false;
        }
        bytes += put.count;
        left -= put.count;
        stream->written += put.count;
    }
    if (stream->writeback) {
        start_writeback(stream, false);
    }
    return true;
}

bool write_behind_bytes(void* context, const char* bytes, std::size_t size) {
    return write_bytes(static_cast<text_stream*>(context), bytes, size);
}

// Writes buffer[0, size) out, and moves the bytes behind them to the front. A full buffer
// (not the last) goes to a thread that writes it while the next one is filled; the thread is
// started at the first, so a listing that fits one buffer starts none.
void write_out(text_stream* stream, std::size_t size, bool last) {
    std::size_t rest = stream->end - size;
    // Asked for once: where no thread can be had, the stream writes as it goes to the end.
    if (!stream->behind_asked && !last && !stream->failed) {
        stream->behind_asked = true;
        stream->behind = write_behind_start(write_behind_bytes, stream, sizeof stream->own_buffer);
    }
    if (stream->behind != nullptr) {
        char* next = write_behind_hand(stream->behind, stream->buffer, size);
        std::memcpy(next, stream->buffer + size, rest);
        stream->buffer = next;
        stream->end = rest;
        return;
    }
    if (!stream->failed && !write_bytes(stream, stream->buffer, size)) {
        stream->failed = true;
    }
    std::memmove(stream->buffer, stream->buffer + size, rest);
    stream->end = rest;
}

// Writes out the whole blocks of a full buffer, so that the file is written at offsets that are
// multiples of the block: the system's file cache takes those in whole pages and large ones,
// which made whole runs faster here by nearly a tenth than writes of whatever a buffer held.
void write_buffer(text_stream* stream) {
    write_out(stream, stream->end - stream->end % write_block, false);
}

void put_bytes(text_stream* stream, const char* bytes, std::size_t size) {
    if (size <= buffer_room - stream->end) {
        std::memcpy(stream->buffer + stream->end, bytes, size);
        stream->end += size;
        return;
    }
    while (size > 0) {
        if (stream->end == buffer_room) {
            write_buffer(stream);
        }
        std::size_t room = std::min(size, buffer_room - stream->end);
        std::memcpy(stream->buffer + stream->end, bytes, room);
        stream->end += room;
        bytes += room;
        size -= room;
    }
}

void put_line_end(text_stream* stream) {
    if (buffer_room - stream->end < 2) {
        write_buffer(stream);
    }
    stream->buffer[stream->end++] = '\r';
    stream->buffer[stream->end++] = '\n';
}

} // namespace

stream_opening stream_open_read(const char* name) {
    handle_result opened = handle_open_read(name);
    if (opened.handle < 0) {
        return stream_opening{nullptr, opened.failure};
    }
    text_stream* stream = stream_for(opened.handle, false);
    return stream_opening{stream, stream != nullptr ? file_failure::none : file_failure::other};
}

text_stream* stream_open_read_handle(int handle) {
    return stream_for(handle, false);
}

text_stream* stream_open_write(int handle) {
    return stream_for(handle, true);
}

void stream_start_writeback(text_stream* stream) {
    stream->writeback = true;
}

void stream_reserve_room(text_stream* stream) {
    stream->reserve = true;
}

const char* stream_text(text_stream* stream, std::size_t want, std::size_t* size) {
    // Never more than the buffer holds behind a full read.
    fill(stream, std::min(want, stream_piece_max));
    *size = stream->end - stream->start;
    return stream->buffer + stream->start;
}

void stream_take(text_stream* stream, std::size_t size) {
    stream->start += size;
}

void stream_write(text_stream* stream, const char* bytes, std::size_t size) {
    while (size > 0) {
        auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', size));
        std::size_t span = lf != nullptr ? static_cast<std::size_t>(lf - bytes) : size;
        put_bytes(stream, bytes, span);
        if (lf == nullptr) {
            return;
        }
        put_line_end(stream);
        bytes += span + 1;
        size -= span + 1;
    }
}

// The listing's lines take this way: they are made in place, with their CR LF, so nothing is
// copied or scanned again.
char* stream_room(text_stream* stream, std::size_t want, std::size_t* room) {
    if (buffer_room - stream->end < want) {
        write_buffer(stream);
    }
    *room = buffer_room - stream->end;
    return stream->buffer + stream->end;
}

void stream_put(text_stream* stream, std::size_t size) {
    stream->end += size;
}

bool stream_failed(const text_stream* stream) {
    return stream->failed || (stream->behind != nullptr && write_behind_failed(stream->behind));
}

int stream_close(text_stream* stream) {
    if (stream->writing) {
        write_out(stream, stream->end, true);
        // Every thread the stream started ends here, whatever became of its writes.
        if (stream->behind != nullptr && write_behind_finish(stream->behind) != 0) {
            stream->failed = true;
        }
        if (stream->reserved) {
            handle_trim(stream->handle, stream->written);
        }
        if (stream->writeback && !stream->failed) {
            start_writeback(stream, true);
        }
    }
    bool failed = stream->writing && stream->failed;
    if (handle_close(stream->handle) != file_failure::none) {
        failed = true;
    }
    std::free(stream);
    return failed ? 1 : 0;
}

// The calls with which the listing is made by several threads.
#if defined(VORLIST_THREADS)

bool stream_may_go_on(const text_stream* stream) {
    return !stream->ended && !stream->failed && !stream->short_read;
}

std::size_t stream_read_into(text_stream* stream, char* into, std::size_t room) {
    std::size_t ready = stream->end - stream->start;
    if (ready > 0) {
        std::size_t size = std::min(ready, room);
        std::memcpy(into, stream->buffer + stream->start, size);
        stream->start += size;
        return size;
    }
    // Reads until some text is there: a read may be all CRs, or none but the text's end.
    while (!stream->ended && !stream->failed) {
        if (std::size_t size = read_text(stream, into, room); size > 0) {
            return size;
        }
    }
    return 0;
}

std::uint64_t stream_size(const text_stream* stream) {
    return stream->written + stream->end;
}

bool stream_write_through(text_stream* stream, const write_part* parts, std::size_t count) {
    if (stream->end > 0 && !stream->failed && !write_bytes(stream, stream->buffer, stream->end)) {
        stream->failed = true;
    }
    stream->end = 0;
    if (stream->failed) {
        return false;
    }
    std::size_t total = 0;
    for (std::size_t n = 0; n < count; ++n) {
        total += parts[n].size;
    }
    if (stream->reserve) {
        reserve_ahead(stream, total);
    }
    // A part written in part is taken up again from where the write stopped.
    write_part first = parts[0];
    while (count > 0) {
        std::array<write_part, 16> rest{};
        std::size_t used = std::min(count, rest.size());
        rest[0] = first;
        for (std::size_t n = 1; n < used; ++n) {
            rest[n] = parts[n];
        }
        io_result put = handle_write_parts(stream->handle, rest.data(), used);
        if (put.failure != file_failure::none) {
            stream->failed = true;
            return false;
        }
        stream->written += put.count;
        std::size_t moved = put.count;
        while (count > 0 && moved >= first.size) {
            moved -= first.size;
            ++parts;
            --count;
            first = count > 0 ? parts[0] : write_part{nullptr, 0};
        }
        first.bytes += moved;
        first.size -= moved;
    }
    if (stream->writeback) {
        start_writeback(stream, false);
    }
    return true;
}

#endif
