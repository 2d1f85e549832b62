// The listing's scan path for x86-64 processors with AVX2: blocks in two registers of 32 bytes.
// Only this file is built for AVX2; the choice of path makes sure that it runs where AVX2 is.
#include "listing/listing_scan.hpp"

#include "listing/listing_lines.hpp"

#include <immintrin.h>

namespace {

__m256i load(const char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

void store(__m256i bytes, char* to) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

scan_mask bytes_mask(__m256i is) {
    return static_cast<scan_mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(is)));
}

// 32 bytes, as plain_bytes takes and gives them.
using avx2_bytes = unsigned char __attribute__((vector_size(32)));
using avx2_signed_bytes = signed char __attribute__((vector_size(32)));

scan_mask plain_mask(__m256i bytes) {
    return bytes_mask((__m256i)plain_bytes<avx2_signed_bytes>((avx2_bytes)bytes));
}

struct avx2_scan {
    using field = __m256i;

    static scan_mask copy_block(const char* from, char* to) {
        __m256i low = load(from);
        __m256i high = load(from + 32);
        store(low, to);
        store(high, to + 32);
        return ~(plain_mask(low) | plain_mask(high) << 32);
    }

    static void move_block(const char* from, char* to) {
        __m256i low = load(from);
        __m256i high = load(from + 32);
        store(low, to);
        store(high, to + 32);
    }

    static field load_field(const char* from) { return load(from); }

    static void store_field(field value, char* to) { store(value, to); }

    static field add_field(field a, field b) { return _mm256_add_epi8(a, b); }
};

// has_lone_cr_sse2 in two registers of 32 bytes a block: it reads a byte past each block.
bool has_lone_cr_avx2(const char* text, std::size_t size) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    // The CRs among 32 bytes that no LF follows.
    auto lone_crs = [&](const char* at) {
        return _mm256_andnot_si256(_mm256_cmpeq_epi8(load(at + 1), lf),
                                   _mm256_cmpeq_epi8(load(at), cr));
    };
    std::size_t n = 0;
    for (; n + scan_block < size; n += scan_block) {
        __m256i lone = _mm256_or_si256(lone_crs(text + n), lone_crs(text + n + 32));
        if (_mm256_testz_si256(lone, lone) == 0) {
            return true;
        }
    }
    // The last block's bytes one by one, here rather than by the portable scan: an inline
    // function of a header made in this unit could be the copy that the whole program takes.
    for (; n < size; ++n) {
        if (text[n] == '\r' && (n + 1 == size || text[n + 1] != '\n')) {
            return true;
        }
    }
    return false;
}

} // namespace

const listing_scan_path avx2_scan_path = make_scan_path<avx2_scan>("avx2", has_lone_cr_avx2);
