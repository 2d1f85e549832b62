// Wide scans over bytes, in blocks of 32 (two SSE2 registers) where the processor has SSE2
// (every x86-64 one does), with plain loops beside them for other processors; the tests hold
// both to one result.
#pragma once

#include <cstddef>

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
#include <emmintrin.h>
#endif

// The block of bytes a wide scan takes at once.
constexpr std::size_t scan_block = 32;
// The scans read and write whole blocks, and format_line a block from the middle of one, so
// the buffers they work in reach this far past the bytes they report on.
constexpr std::size_t scan_padding = 2 * scan_block;

inline bool is_plain(char byte) {
    return static_cast<unsigned char>(byte - 0x20) < 0x5F;
}

/// Tells whether text[0, size) holds a CR that is not directly followed by an LF within it,
/// looking at one byte at a time.
inline bool has_lone_cr_portable(const char* text, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        if (text[n] == '\r' && (n + 1 == size || text[n + 1] != '\n')) {
            return true;
        }
    }
    return false;
}

/// Copies the block from[0, scan_block) to to: a mask with a bit for each byte that is not
/// plain printable, the first byte's the lowest.
inline unsigned copy_block_portable(const char* from, char* to) {
    unsigned stops = 0;
    for (std::size_t n = 0; n < scan_block; ++n) {
        to[n] = from[n];
        stops |= is_plain(from[n]) ? 0u : 1u << n;
    }
    return stops;
}

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
/// copy_block_portable in one go.
inline unsigned copy_block_sse2(const char* from, char* to) {
    // One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap
    // round to 0 or below.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i space = _mm_set1_epi8(0x20);
    auto half = [&](std::size_t at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
        __m128i plain = _mm_cmpgt_epi8(_mm_add_epi8(v, one), space);
        return static_cast<unsigned>(_mm_movemask_epi8(plain));
    };
    return ~(half(0) | half(16) << 16);
}

/// has_lone_cr_portable 16 bytes at a time: it reads up to 16 bytes past size.
inline bool has_lone_cr_sse2(const char* text, std::size_t size) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto mask_of = [](const char* at, __m128i byte) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte)));
    };
    for (std::size_t n = 0; n < size; n += 16) {
        unsigned crs = mask_of(text + n, cr);
        // An LF one byte on, so that each bit stands for the byte after a CR.
        unsigned lfs_after = mask_of(text + n + 1, lf);
        std::size_t left = size - n;
        if (left <= 16) {
            // Past the last byte is no text: a CR there is not looked at, and no LF follows the
            // last one.
            crs &= (1u << left) - 1;
            lfs_after &= (1u << (left - 1)) - 1;
        }
        if ((crs & ~lfs_after) != 0) {
            return true;
        }
    }
    return false;
}
#endif

/// Copies the block from[0, scan_block) to to: a mask with a bit for each byte that is not
/// plain printable, the first byte's the lowest.
inline unsigned copy_block(const char* from, char* to) {
#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
    return copy_block_sse2(from, to);
#else
    return copy_block_portable(from, to);
#endif
}

/// Tells whether text[0, size) holds a CR that is not directly followed by an LF within it.
/// The text's buffer must reach 16 bytes past size.
inline bool has_lone_cr(const char* text, std::size_t size) {
#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
    return has_lone_cr_sse2(text, size);
#else
    return has_lone_cr_portable(text, size);
#endif
}
