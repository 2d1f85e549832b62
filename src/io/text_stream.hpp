// Text streams with the DOS conventions, the same on every system: reading drops every CR (the
// reader takes a CR LF as the LF) and ends at the first Ctrl-Z; writing turns every LF into
// CR LF.
#pragma once

#include "platform/file_failure.hpp"
#include "scan/byte_scan.hpp"

#include <cstddef>
#include <cstdint>

struct text_stream;

/// The most bytes that stream_text may be asked to make ready, or stream_space to make space
/// for.
constexpr std::size_t stream_span_max = 1024;

// A stream opened for reading, or null with the class of the failure.
struct [[nodiscard]] stream_opening {
    text_stream* stream;
    file_failure failure;
};

/// Opens an existing file, not a directory, for reading: the stream, or null with the failure
/// (that of the file's opening, or other where there is no memory for a stream).
stream_opening stream_open_read(const char* name);

/// A stream that reads from the open handle, which it closes in stream_close: a stream, or null
/// (the handle then closed) where there is no memory for one.
[[nodiscard]] text_stream* stream_open_read_handle(int handle);

/// A stream that writes to the open handle, which it closes in stream_close: a stream, or null
/// (the handle then closed) where handle is -1 or there is no memory for one.
[[nodiscard]] text_stream* stream_open_write(int handle);

/// Has the system start writing the file out to the disk as the stream writes it, each part
/// soon after it is written and the rest as the stream closes, where the system can (Linux):
/// for a file that is to be put in the place of another, whose replace would otherwise wait
/// for all of that at once.
void stream_start_writeback(text_stream* stream);

/// Has the system reserve the file's disk space ahead of the writes, a range of 8 MiB at a time
/// from the second range on, where it can (Linux), and give back what is left over as the
/// stream closes: the file system then allocates it in large ranges, not write by write.
void stream_reserve_ahead(text_stream* stream);

/// Has the reading stream look for lone CRs with scan, which must give what has_lone_cr gives
/// (it does by default), before it first reads: the listing takes its scan path's.
void stream_scan_lone_cr_with(text_stream* stream, bool (*scan)(const char*, std::size_t));

/// Makes at least want bytes of text ready to be read (want at most stream_span_max), or all
/// that is left of it: where the text starts, with its size in *size (0 once the
/// text has ended, or when reading has failed and only an unfinished chunk was left). The text
/// keeps a CR only where an LF directly follows it, and is followed by scan_padding bytes that
/// may be read. Reading failed if stream_failed says so.
[[nodiscard]] const char* stream_text(text_stream* stream, std::size_t want, std::size_t* size);

/// Takes size bytes, at most those that stream_text gave, as read.
void stream_take(text_stream* stream, std::size_t size);

/// Writes the bytes, each LF as CR LF; a failure is kept and shows in stream_failed and
/// stream_close.
void stream_write(text_stream* stream, const char* bytes, std::size_t size);

/// Makes space for at least want bytes (want at most stream_span_max) at the end of the
/// stream's buffer, writing out what is there if need be: where the space starts, with its size
/// in *space, for stream_put to take in what is put there.
[[nodiscard]] char* stream_space(text_stream* stream, std::size_t want, std::size_t* space);

/// Takes in the size bytes put where stream_space said, as they stand: a line end put there is
/// to be CR LF already.
void stream_put(text_stream* stream, std::size_t size);

/// Tells whether a read or a write on the stream has failed.
[[nodiscard]] bool stream_failed(const text_stream* stream);

/// Writes out what is buffered and closes the stream: 0, or nonzero when a write, the flush or
/// the close failed.
[[nodiscard]] int stream_close(text_stream* stream);
