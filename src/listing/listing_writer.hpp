// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#pragma once

#include "scan/byte_scan.hpp"
#include "io/text_stream.hpp"

#include <cstddef>
#include <cstdint>

// Source text is read in chunks of at most this many characters.
constexpr std::size_t chunk_max = 511;
// A formatted line holds at most this many characters.
constexpr std::size_t line_max = 512;
// The space format_line needs for the line: the line, its NUL and the wide stores past it.
constexpr std::size_t line_size = line_max + scan_block;

/// Formats the chunk at the start of text[0, size) for the listing into line, which must hold
/// line_size bytes. The chunk is the text up to and including its first LF, at most chunk_max
/// characters; a CR directly before an LF is no character of its own but part of the line end,
/// which the line shows as LF. A NUL ends the chunk's text: the rest of the chunk is not shown.
/// Tabs are expanded to stops every 8 columns, printable characters kept, every other byte shown
/// as '?', and the line is cut at line_max characters and ended with a NUL. Gives the line's
/// length, and the chunk's size in bytes of text in *chunk_size. The wide scans read whole
/// blocks, up to scan_padding - 1 bytes past the chunk, so the text's buffer must reach that far.
std::size_t format_line(const char* text, std::size_t size, char* line, std::size_t* chunk_size);

/// Reads the source to its end, or until a write to the listing fails, and writes its listing:
/// the number of chunks listed.
std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text);
