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

// One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap round
// to 0 or below.
scan_mask plain_mask(__m256i bytes) {
    return bytes_mask(
        _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20)));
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

#if defined(VORLIST_THREADS)
    static bool count_lfs(const char* text, std::size_t size, std::uint64_t* count) {
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i zero = _mm256_setzero_si256();
        std::uint64_t lfs = 0;
        std::size_t n = 0;
        // The whole groups are counted first, up to 31 at a time, one counter for them all.
        for (std::size_t groups = size / lf_group; groups != 0;) {
            std::size_t batch = groups < 31 ? groups : 31;
            groups -= batch;
            // The LFs of the batch's groups summed in each byte, at most 8 a group: no sum
            // passes 255. Each group's sum is its LFs as negative numbers.
            __m256i sums = zero;
            const char* const batch_end = text + n + batch * lf_group;
            for (const char* group_at = text + n; group_at != batch_end; group_at += lf_group) {
                __m256i group = zero;
                for (std::size_t at = 0; at < lf_group; at += 32) {
                    group = _mm256_add_epi8(group, _mm256_cmpeq_epi8(load(group_at + at), lf));
                }
                if (_mm256_testz_si256(group, group) != 0) {
                    return false;
                }
                sums = _mm256_sub_epi8(sums, group);
            }
            n += batch * lf_group;
            __m256i wide = _mm256_sad_epu8(sums, zero);
            lfs += static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 0)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 1)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 2)) +
                   static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 3));
        }
        for (; size - n >= 32; n += 32) {
            lfs += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(load(text + n), lf)))));
        }
        for (; n < size; ++n) {
            lfs += text[n] == '\n' ? 1 : 0;
        }
        *count = lfs;
        return true;
    }
#endif
};

} // namespace

const listing_scan_path avx2_scan_path = make_scan_path<avx2_scan>("avx2");
