// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#pragma once

#include "byte_scan.hpp"
#include "platform/text_stream.hpp"

#include <cstddef>
#include <cstdint>

// Source text is read in chunks of at most this many characters.
constexpr std::size_t chunk_max = 511;
// A formatted line holds at most this many characters.
constexpr std::size_t line_max = 512;
// The room format_line needs for the line: the line, its NUL and room for wide stores.
constexpr std::size_t line_size = line_max + scan_block;

/// Formats one chunk, whose text ends at its first NUL, for the listing into line, which must
/// hold line_size bytes: tabs expanded to stops every 8 columns, LF and printable characters
/// kept, every other byte as '?', the line cut at line_max characters and ended with a NUL.
/// Gives the line's length. The wide scans read whole blocks, up to scan_padding - 1 bytes past
/// the NUL, so the chunk's buffer must reach that far.
std::size_t format_line(const char* chunk, char* line);

/// Reads the source to its end and writes its listing: the number of chunks listed.
std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text);
