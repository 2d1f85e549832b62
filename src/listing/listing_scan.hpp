// The scan paths of the listing: the same listing made with the wide registers of the processor
// it runs on, AVX2 or SSE2, or a word at a time on any processor.
#pragma once

#include "io/text_stream.hpp"

#include <cstddef>
#include <cstdint>

// The listing's steps, as one scan path makes them.
struct listing_scan_path {
    const char* name;
    /// As format_line.
    std::size_t (*format_line)(const char* text, std::size_t size, char* line,
                               std::size_t* chunk_size);
    /// Lists the source's chunks, each a numbered line, to its end, or until a write to the
    /// listing fails: the number of chunks listed.
    std::int64_t (*list_lines)(text_stream* source, text_stream* listing);
    /// As has_lone_cr, in this path's registers: for the source's stream to drop lone CRs by.
    bool (*has_lone_cr)(const char* text, std::size_t size);
};

// The paths this build has: the portable one always, the x86-64 ones on x86-64.
extern const listing_scan_path portable_scan_path;
extern const listing_scan_path sse2_scan_path;
extern const listing_scan_path avx2_scan_path;

/// The paths of this build that this processor can run, the portable one first, in *count.
const listing_scan_path* const* runnable_scan_paths(std::size_t* count);

/// The path the listing takes: the one the build forces, or the widest that this processor
/// has, chosen at the first call.
const listing_scan_path& chosen_scan_path();
