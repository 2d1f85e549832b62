// The listing's scan path for x86-64 processors without AVX2: blocks in four SSE2 registers.
#include "listing_scan.hpp"

#include "listing_lines.hpp"

#include <emmintrin.h>

namespace {

__m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// Bit n of the result stands for byte n of the register. It is widened to scan_mask here, before
// the callers shift it, so that the last register's bits are not lost.
scan_mask bytes_mask(__m128i is) {
    return static_cast<scan_mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(is)));
}

struct sse2_scan {
    struct field {
        __m128i low;
        __m128i high;
    };

    static scan_mask copy_block(const char* from, char* to) { return copy_block_sse2(from, to); }

    static void move_block(const char* from, char* to) { move_block_sse2(from, to); }

    // One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap
    // round to 0 or below.
    static scan_mask line_masks(const char* block, scan_mask* lfs) {
        scan_mask plain = 0;
        scan_mask lf = 0;
        for (std::size_t at = 0; at < scan_block; at += 16) {
            __m128i bytes = load(block + at);
            __m128i one_more = _mm_add_epi8(bytes, _mm_set1_epi8(1));
            // A space, 0x20, becomes 0x21 and passes; 0x1F becomes 0x20 and does not.
            plain |= bytes_mask(_mm_cmpgt_epi8(one_more, _mm_set1_epi8(0x20))) << at;
            lf |= bytes_mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) << at;
        }
        *lfs = lf;
        // Tabs, CRs and LFs count as not plain too: take_short_lines clears the LFs and calls
        // tab_cr_masks only if bits are left.
        return ~plain;
    }

    static scan_mask tab_cr_masks(const char* block, scan_mask* crs) {
        scan_mask tab = 0;
        scan_mask cr = 0;
        for (std::size_t at = 0; at < scan_block; at += 16) {
            __m128i bytes = load(block + at);
            tab |= bytes_mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))) << at;
            cr |= bytes_mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))) << at;
        }
        *crs = cr;
        return tab;
    }

    static field load_field(const char* from) { return {load(from), load(from + 16)}; }

    // Writes all 32 bytes however short the field is, so it must come before the line's text,
    // which overwrites the excess.
    static void store_field(field value, char* to) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value.low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), value.high);
    }

    // No carry passes between bytes, so the caller must stop at '9': from a units digit of '7',
    // left allows two additions, then next_number reloads the field.
    static field add_field(field a, field b) {
        return {_mm_add_epi8(a.low, b.low), _mm_add_epi8(a.high, b.high)};
    }
};

} // namespace

// list_lines falls back on this same format_line for chunks that the masks alone cannot settle,
// such as a line with an odd byte.
const listing_scan_path sse2_scan_path = {"sse2", line_formatter<sse2_scan>::format_line,
                                          line_formatter<sse2_scan>::list_lines};
