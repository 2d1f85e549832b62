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

/// Copies from[0, size) up to and including the first LF, one at a time: the number of bytes
/// copied (size if there is no LF).
inline std::size_t copy_line_portable(const char* from, std::size_t size, char* to) {
    std::size_t n = 0;
    while (n < size) {
        char byte = from[n];
        to[n++] = byte;
        if (byte == '\n') {
            break;
        }
    }
    return n;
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

/// copy_line_portable a block at a time: it reads and writes up to scan_block - 1 bytes past
/// size.
inline std::size_t copy_line_sse2(const char* from, std::size_t size, char* to) {
    const __m128i lf = _mm_set1_epi8('\n');
    auto half = [&](std::size_t at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    };
    for (std::size_t n = 0;; n += scan_block) {
        unsigned lfs = half(n) | half(n + 16) << 16;
        std::size_t left = size - n;
        if (lfs != 0) {
            auto at = static_cast<std::size_t>(__builtin_ctz(lfs));
            return n + (at < left ? at + 1 : left);
        }
        if (left <= scan_block) {
            return size;
        }
    }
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

/// Copies from[0, size) up to and including the first LF: the number of bytes copied (size if
/// there is no LF). Both buffers must reach scan_block - 1 bytes past size; bytes of to past
/// those copied may be overwritten.
inline std::size_t copy_line(const char* from, std::size_t size, char* to) {
#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
    return copy_line_sse2(from, size, to);
#else
    return copy_line_portable(from, size, to);
#endif
}
