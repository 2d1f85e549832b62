// Finding runs of plain printable bytes (0x20-0x7E), the bytes a listing copies unchanged.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// The number of bytes at the start of bytes[0, size) that are plain printable, one at a time.
inline std::size_t plain_run_portable(const char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size && static_cast<unsigned char>(bytes[i] - 0x20) < 0x5F) {
        ++i;
    }
    return i;
}

#if defined(__SSE2__)
/// The same, sixteen bytes at a time.
inline std::size_t plain_run_sse2(const char* bytes, std::size_t size) {
    if (size < 16) {
        return plain_run_portable(bytes, size);
    }
    // As signed bytes, the plain ones are those above 0x1F, less 0x7F; 0x80-0xFF are negative.
    const __m128i below_plain = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    auto plain_mask = [&](std::size_t at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, below_plain));
        return static_cast<unsigned>(_mm_movemask_epi8(plain));
    };
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
        unsigned mask = plain_mask(at);
        if (mask != 0xFFFF) {
            return at + static_cast<std::size_t>(__builtin_ctz(~mask));
        }
    }
    if (at == size) {
        return size;
    }
    // The last, partial block: look at the sixteen bytes that end the range, of which the
    // first ones are known plain already.
    std::size_t last = size - 16;
    unsigned mask = plain_mask(last);
    return mask == 0xFFFF ? size : last + static_cast<std::size_t>(__builtin_ctz(~mask));
}
#endif

/// The number of bytes at the start of bytes[0, size) that are plain printable.
inline std::size_t plain_run(const char* bytes, std::size_t size) {
#if defined(__SSE2__)
    return plain_run_sse2(bytes, size);
#else
    return plain_run_portable(bytes, size);
#endif
}
