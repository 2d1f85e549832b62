// Wide scans over bytes, sixteen at a time where the processor has SSE2 (every x86-64 one
// does), with plain loops beside them for other processors; the tests hold both to one result.
#pragma once

#include <cstddef>

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
#include <emmintrin.h>
#endif

// The block of bytes a wide scan takes at once. It reads and writes whole blocks, so the
// buffers it works in reach scan_block bytes past the bytes it reports on.
constexpr std::size_t scan_block = 16;

inline bool is_plain(char byte) {
    return static_cast<unsigned char>(byte - 0x20) < 0x5F;
}

/// Copies from[0, size) up to and including the first byte equal to wanted, one at a time:
/// the number of bytes copied (size if none is wanted).
inline std::size_t copy_through_portable(const char* from, std::size_t size, char* to,
                                         char wanted) {
    std::size_t n = 0;
    while (n < size) {
        char byte = from[n];
        to[n++] = byte;
        if (byte == wanted) {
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
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    // One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap
    // round to 0 or below.
    __m128i plain = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
    return ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFFu;
}

/// copy_through_portable a block at a time: it reads and writes up to scan_block - 1 bytes
/// past size.
inline std::size_t copy_through_sse2(const char* from, std::size_t size, char* to, char wanted) {
    const __m128i target = _mm_set1_epi8(wanted);
    for (std::size_t n = 0; n < size; n += scan_block) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), v);
        if (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, target)))) {
            std::size_t at = n + static_cast<std::size_t>(__builtin_ctz(hits));
            return at < size ? at + 1 : size;
        }
    }
    return size;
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

/// Copies from[0, size) up to and including the first byte equal to wanted: the number of
/// bytes copied (size if none is wanted). Both buffers must reach scan_block - 1 bytes past
/// size; bytes of to past those copied may be overwritten.
inline std::size_t copy_through(const char* from, std::size_t size, char* to, char wanted) {
#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
    return copy_through_sse2(from, size, to, wanted);
#else
    return copy_through_portable(from, size, to, wanted);
#endif
}
