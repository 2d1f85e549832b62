// The listing's scan path for x86-64 processors without AVX2: blocks in four SSE2 registers.
#include "listing_scan.hpp"

#include "listing_lines.hpp"

#include <emmintrin.h>

namespace {

__m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

scan_mask bytes_mask(__m128i is) {
    return static_cast<scan_mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(is)));
}

// One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap round
// to 0 or below.
scan_mask plain_mask(__m128i bytes) {
    return bytes_mask(_mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x20)));
}

scan_mask equal_mask(const char* block, char byte) {
    scan_mask mask = 0;
    for (std::size_t at = 0; at < scan_block; at += 16) {
        mask |= bytes_mask(_mm_cmpeq_epi8(load(block + at), _mm_set1_epi8(byte))) << at;
    }
    return mask;
}

struct sse2_scan {
    struct field {
        __m128i low;
        __m128i high;
    };

    static scan_mask copy_block(const char* from, char* to) {
        return copy_block_sse2(from, to);
    }

    static void move_block(const char* from, char* to) {
        move_block_sse2(from, to);
    }

    static scan_mask line_masks(const char* block, scan_mask* lfs) {
        scan_mask plain = 0;
        scan_mask lf = 0;
        for (std::size_t at = 0; at < scan_block; at += 16) {
            __m128i bytes = load(block + at);
            plain |= plain_mask(bytes) << at;
            lf |= bytes_mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) << at;
        }
        *lfs = lf;
        return ~plain;
    }

    static scan_mask cr_mask(const char* block) {
        return equal_mask(block, '\r');
    }

    static std::size_t count_bits(scan_mask mask) {
        return count_bits_portable(mask);
    }

    static field load_field(const char* from) {
        return {load(from), load(from + 16)};
    }

    static void store_field(field value, char* to) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value.low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), value.high);
    }

    static field add_field(field a, field b) {
        return {_mm_add_epi8(a.low, b.low), _mm_add_epi8(a.high, b.high)};
    }
};

} // namespace

const listing_scan_path sse2_scan_path = {"sse2", line_formatter<sse2_scan>::format_line,
                                          line_formatter<sse2_scan>::list_chunks};
