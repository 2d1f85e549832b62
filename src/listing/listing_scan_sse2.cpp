// The listing's scan path for x86-64 processors without AVX2: blocks in four SSE2 registers.
#include "listing/listing_scan.hpp"

#include "listing/listing_lines.hpp"

#include <emmintrin.h>

namespace {

// The load is the unaligned one, so from may be any byte of the text.
__m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

struct sse2_scan {
    // An SSE2 register holds 16 bytes, so the 32 bytes of a field take two.
    struct field {
        __m128i low;
        __m128i high;
    };

    static scan_mask copy_block(const char* from, char* to) { return copy_block_sse2(from, to); }

    static void move_block(const char* from, char* to) { move_block_sse2(from, to); }

    static field load_field(const char* from) { return {load(from), load(from + 16)}; }

    static void store_field(field value, char* to) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value.low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), value.high);
    }

    // No carry passes between bytes: adding 1 to the digit '8' gives '9', but one more would give
    // ':', so the numbering reloads the field at every tenth line.
    static field add_field(field a, field b) {
        return {_mm_add_epi8(a.low, b.low), _mm_add_epi8(a.high, b.high)};
    }
};

} // namespace

const listing_scan_path sse2_scan_path = make_scan_path<sse2_scan>("sse2", has_lone_cr_sse2);
