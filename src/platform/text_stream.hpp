// Text streams with the DOS conventions, the same on every system: reading drops every CR and
// ends at the first Ctrl-Z; writing turns every LF into CR LF.
#pragma once

#include "byte_scan.hpp"

#include <cstddef>

struct text_stream;

/// Opens an existing file, not a directory, for reading: a stream, or null.
[[nodiscard]] text_stream* stream_open_read(const char* name);

/// Creates the file, or empties it, for writing: a stream, or null.
[[nodiscard]] text_stream* stream_open_write(const char* name);

/// Reads the text up to and including the next LF, at most size - 1 characters, into chunk and
/// ends it with a NUL: the number of characters, 0 when the text has ended, or -1 when reading
/// failed (the characters of the unfinished chunk are then lost, and every later read fails).
/// The chunk's buffer must hold size + scan_padding bytes: the copy goes in whole blocks.
[[nodiscard]] long stream_read_chunk(text_stream* stream, char* chunk, std::size_t size);

/// Writes the bytes, each LF as CR LF; a failure is kept and shows in stream_failed and
/// stream_close.
void stream_write(text_stream* stream, const char* bytes, std::size_t size);

/// Makes room for a line of up to size - 1 bytes in the stream's buffer, writing out what is
/// there if need be: where to put the line, for stream_put_line to take in.
[[nodiscard]] char* stream_line_room(text_stream* stream, std::size_t size);

/// Takes in the line of size bytes put where stream_line_room said; the line holds no LF but,
/// perhaps, its last byte, which becomes CR LF.
void stream_put_line(text_stream* stream, std::size_t size);

/// Tells whether a read or a write on the stream has failed.
[[nodiscard]] bool stream_failed(const text_stream* stream);

/// Writes out what is buffered and closes the stream: 0, or nonzero when a write, the flush or
/// the close failed.
[[nodiscard]] int stream_close(text_stream* stream);
