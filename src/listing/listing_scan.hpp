// The scan paths of the listing: the same listing made with the wide registers of the processor
// it runs on, AVX2 or SSE2, or a word at a time on any processor.
#pragma once

#include "io/text_stream.hpp"

#include <cstddef>
#include <cstdint>

#if defined(VORLIST_THREADS)
// What list_piece made of a piece of text: the text it took, the bytes it put, and the lines.
struct piece_lines {
    std::size_t taken;
    std::size_t put;
    std::uint64_t lines;
};
#endif

// The listing's steps, as one scan path makes them.
struct listing_scan_path {
    const char* name;
    /// As format_line.
    std::size_t (*format_line)(const char* text, std::size_t size, char* line,
                               std::size_t* chunk_size);
    /// Lists the source's chunks, each a numbered line, to its end, or until a write to the
    /// listing fails: the number of chunks listed.
    std::int64_t (*list_lines)(text_stream* source, text_stream* listing);
#if defined(VORLIST_THREADS)
    // The steps that let a listing be made in pieces, each on a thread of its own: a piece is
    // text that starts where a chunk starts and ends where one ends (after an LF, or at the
    // text's end), so that it is listed alone as it is within the whole text.
    /// The number of chunks of the piece text[0, size).
    std::uint64_t (*count_chunks)(const char* text, std::size_t size);
    /// Lists the chunks of the piece text[0, size), numbered from first on, into out[0, room),
    /// room at least list_piece_room: as many as fit. The text's buffer reaches scan_padding
    /// bytes past it, as for format_line.
    piece_lines (*list_piece)(const char* text, std::size_t size, std::uint64_t first, char* out,
                              std::size_t room);
#endif
};

#if defined(VORLIST_THREADS)
/// The least room that list_piece takes: a numbered line and its wide stores.
constexpr std::size_t list_piece_room = 1024;
#endif

// The paths this build has: the portable one always, the x86-64 ones on x86-64.
extern const listing_scan_path portable_scan_path;
extern const listing_scan_path sse2_scan_path;
extern const listing_scan_path avx2_scan_path;

/// The paths of this build that this processor can run, the portable one first, in *count.
const listing_scan_path* const* runnable_scan_paths(std::size_t* count);

/// The path the listing takes: the one the build forces, or the widest that this processor
/// has, chosen at the first call.
const listing_scan_path& chosen_scan_path();
