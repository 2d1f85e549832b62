// Text streams with the DOS conventions over file handles, in binary on every system: a C
// library's text mode differs between systems (some keep a lone CR), so the conventions are
// done here, as the bytes are copied.
#include "io/text_stream.hpp"

#include "platform/file_handle.hpp"
#include "scan/byte_scan.hpp"

#include <algorithm>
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
static_assert(buffer_size >= 64, "space for a read and a write of some size");
// The listing is written in whole units of this size, but for its end.
constexpr std::size_t write_unit = std::min(std::size_t{64} * 1024, buffer_size);
static_assert(buffer_size % write_unit == 0, "a full buffer is whole units");
// A buffer holds buffer_size bytes and stream_span_max more: the text left over from the last
// read when the next one comes, or the line begun past the last whole block when the buffer is
// written out. Full reads and writes then take buffer_size bytes, and little is moved.
constexpr std::size_t buffer_capacity = buffer_size + stream_span_max;

// Write-back, where it is asked for, is started a range of this size at a time.
constexpr std::uint64_t writeback_range = std::uint64_t{8} << 20;
// Disk space, where it is asked for, is reserved this far ahead of the writes.
constexpr std::uint64_t reserve_range = std::uint64_t{8} << 20;

constexpr char ctrl_z = 0x1A;

} // namespace

struct text_stream {
    int handle;
    bool writing;
    bool failed;    // a read or a write has failed
    bool ended;     // reading: the end of the file or a Ctrl-Z is reached
    bool writeback; // writing: write-back is started as the file is written
    bool reserve;   // writing: disk space is reserved ahead of the writes
    bool reserved;  // writing: space was reserved, and what is left goes at the close
    // Reading: tells whether a text holds a CR that no LF follows (has_lone_cr, or the same in
    // the listing's registers).
    bool (*has_lone_cr)(const char* text, std::size_t size);
    // Writing: the bytes written to the file, and of them those whose write-back has started.
    std::uint64_t written;
    std::uint64_t writeback_from;
    // Writing: the bytes of the file for which space has been reserved.
    std::uint64_t reserved_to;
    // Reading: buffer[start, end) holds text not yet taken, cut off at a Ctrl-Z; every CR in it
    // stands directly before an LF.
    // Writing: buffer[0, end) holds bytes not yet written.
    std::size_t start;
    std::size_t end;
    // The padding lets the wide scans read whole blocks past the end of the text.
    char buffer[buffer_capacity + scan_padding];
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
    stream->has_lone_cr = has_lone_cr;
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
std::size_t take_text(const text_stream* stream, char* text, std::size_t size, bool* ended) {
    // Nothing after the first Ctrl-Z is text, not even later in this file.
    if (auto* eof = static_cast<const char*>(std::memchr(text, ctrl_z, size))) {
        size = static_cast<std::size_t>(eof - text);
        *ended = true;
    }
    if (auto* cr = static_cast<char*>(std::memchr(text, '\r', size))) {
        auto before = static_cast<std::size_t>(cr - text);
        if (stream->has_lone_cr(cr, size - before)) {
            size = before + drop_cr(cr, size - before);
        }
    }
    return size;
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
        io_result got = handle_read(stream->handle, stream->buffer + left, buffer_size);
        if (got.failure != file_failure::none) {
            stream->failed = true;
            while (stream->end > 0 && stream->buffer[stream->end - 1] != '\n') {
                --stream->end;
            }
        } else if (got.count == 0) {
            stream->ended = true;
        } else {
            stream->end += take_text(stream, stream->buffer + left, got.count, &stream->ended);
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

// Reserves the next range where the size bytes about to be written would pass the space
// reserved. Only a full buffer asks.
void reserve_ahead(text_stream* stream, std::size_t size) {
    std::uint64_t upto = stream->written + size;
    if (size < buffer_size) {
        return;
    }
    if (upto > stream->reserved_to) {
        std::uint64_t to = upto - upto % reserve_range + reserve_range;
        // A file system may keep part of the space it was asked for even where it reports that
        // it could not reserve all of it (ext4 on a disk that fills up): what is left past the
        // end is given back at the close either way.
        (void)handle_reserve(stream->handle, stream->reserved_to, to - stream->reserved_to);
        stream->reserved = true;
        stream->reserved_to = to;
    }
}

// Writes bytes[0, size) to the file, and starts the write-back of what is written where it is
// asked for: false where a write failed.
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

// Writes buffer[0, size) out, unless a write has failed before, and moves the bytes behind
// them to the front.
void write_out(text_stream* stream, std::size_t size) {
    if (!stream->failed && !write_bytes(stream, stream->buffer, size)) {
        stream->failed = true;
    }
    std::size_t rest = stream->end - size;
    std::memmove(stream->buffer, stream->buffer + size, rest);
    stream->end = rest;
}

// Writes out the whole units of a full buffer, so that the file is written at offsets that are
// multiples of the unit: the system's file cache then takes in whole pages.
void write_buffer(text_stream* stream) {
    write_out(stream, stream->end - stream->end % write_unit);
}

void put_bytes(text_stream* stream, const char* bytes, std::size_t size) {
    if (size <= buffer_capacity - stream->end) {
        std::memcpy(stream->buffer + stream->end, bytes, size);
        stream->end += size;
        return;
    }
    while (size > 0) {
        if (stream->end == buffer_capacity) {
            write_buffer(stream);
        }
        std::size_t part = std::min(size, buffer_capacity - stream->end);
        std::memcpy(stream->buffer + stream->end, bytes, part);
        stream->end += part;
        bytes += part;
        size -= part;
    }
}

void put_line_end(text_stream* stream) {
    if (buffer_capacity - stream->end < 2) {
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

void stream_scan_lone_cr_with(text_stream* stream, bool (*scan)(const char*, std::size_t)) {
    stream->has_lone_cr = scan;
}

void stream_start_writeback(text_stream* stream) {
    stream->writeback = true;
}

void stream_reserve_ahead(text_stream* stream) {
    stream->reserve = true;
    // The first range is never reserved: a file shorter than that is written with no reserve
    // and no trim, which cost such a file more than they give it.
    stream->reserved_to = reserve_range;
}

const char* stream_text(text_stream* stream, std::size_t want, std::size_t* size) {
    // Never more than the buffer holds behind a full read.
    fill(stream, std::min(want, stream_span_max));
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
char* stream_space(text_stream* stream, std::size_t want, std::size_t* space) {
    if (buffer_capacity - stream->end < want) {
        write_buffer(stream);
    }
    *space = buffer_capacity - stream->end;
    return stream->buffer + stream->end;
}

void stream_put(text_stream* stream, std::size_t size) {
    stream->end += size;
}

bool stream_failed(const text_stream* stream) {
    return stream->failed;
}

int stream_close(text_stream* stream) {
    if (stream->writing) {
        write_out(stream, stream->end);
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
