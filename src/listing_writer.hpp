// The listing: a header block, one numbered line for each chunk of source text, a trailer.
#pragma once

#include "platform/text_stream.hpp"

#include <cstddef>
#include <cstdint>

// Source text is read in chunks of at most this many characters.
constexpr std::size_t chunk_max = 511;
// A formatted line holds at most this many characters.
constexpr std::size_t line_max = 512;

/// Formats one chunk for the listing into line, which must hold line_max + 1 bytes: tabs
/// expanded to stops every 8 columns, LF and printable characters kept, every other byte as '?',
/// the chunk ending at its first NUL and the line cut at line_max characters. Gives the line's
/// length; the line is ended with a NUL.
std::size_t format_line(const char* chunk, std::size_t size, char* line);

/// Reads the source to its end and writes its listing: the number of chunks listed.
std::int64_t write_listing(text_stream* source, text_stream* listing, const char* source_name,
                           const char* date_text);
