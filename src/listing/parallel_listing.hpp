// The listing's lines made by several threads at once: the source cut into pieces where chunks
// start, each piece's chunks counted so that its first line number is known, the pieces listed
// side by side, and the lines written in order by a thread of their own while the main thread
// reads on. Only a build with threads has it; a source that one buffer holds takes none.
#pragma once

#include "io/text_stream.hpp"
#include "listing/listing_scan.hpp"

#include <cstdint>

#if defined(VORLIST_THREADS)

/// Lists the source's chunks after the header, as the path's list_lines does, in pieces on
/// threads of their own: true with the number of chunks listed in *count; or false, having taken
/// no text of the source, where it is not worth it (the source's text fits a buffer, or there is
/// one processor) or no thread or memory could be had.
[[nodiscard]] bool list_in_parallel(text_stream* source, text_stream* listing,
                                    const listing_scan_path& path, std::int64_t* count);

/// list_in_parallel with this many formatters (from 1 to a small most), whatever the source and
/// the processors: false only where no thread or memory could be had, with no text taken.
[[nodiscard]] bool list_in_pieces(text_stream* source, text_stream* listing,
                                  const listing_scan_path& path, int formatters,
                                  std::int64_t* count);

#endif
