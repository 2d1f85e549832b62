// The listing's scan path for x86-64 processors without AVX2: blocks in four SSE2 registers.
#include "listing/listing_scan.hpp"

#include "listing/listing_lines.hpp"

#include <emmintrin.h>

namespace {

// Gives make_scan_path its byte operations in 16-byte SSE2 registers, with unaligned loads and
// stores, so text and line may start at any address. Blocks go to copy_block_sse2 and
// move_block_sse2, while a 32-byte field is kept as two registers. In a threaded build LFs are
// counted too, a group at a time, so that chunks can be numbered before they are listed.
__m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

struct sse2_scan {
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

    static field add_field(field a, field b) {
        return {_mm_add_epi8(a.low, b.low), _mm_add_epi8(a.high, b.high)};
    }

#if defined(VORLIST_THREADS)
    // False means that a whole group, counted from the text's start, holds no LF, and *count is
    // then left as it was. The bytes after the last whole group are counted but never make it
    // false.
    static bool count_lfs(const char* text, std::size_t size, std::uint64_t* count) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i zero = _mm_setzero_si128();
        std::uint64_t lfs = 0;
        std::size_t n = 0;
        // The LFs summed in each byte, as negative numbers, 16 at most a group: no sum passes
        // 255 in 15 groups.
        auto add_up = [&](__m128i sums) {
            // A byte of 0xFD, three LFs, becomes 3 here; the sum of differences from zero then
            // adds each eight bytes into a 64-bit half.
            __m128i wide = _mm_sad_epu8(_mm_sub_epi8(zero, sums), zero);
            lfs += static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
        };
        // The whole groups are counted first, up to 15 at a time, one counter for them all.
        for (std::size_t groups = size / lf_group; groups != 0;) {
            std::size_t batch = groups < 15 ? groups : 15;
            groups -= batch;
            __m128i sums = zero;
            const char* const batch_end = text + n + batch * lf_group;
            for (const char* group_at = text + n; group_at != batch_end; group_at += lf_group) {
                __m128i group = zero;
                for (std::size_t at = 0; at < lf_group; at += 16) {
                    group = _mm_add_epi8(group, _mm_cmpeq_epi8(load(group_at + at), lf));
                }
                // A byte of the group falls to -16 at the lowest, so it is zero only where no LF
                // was met.
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(group, zero)) == 0xFFFF) {
                    return false;
                }
                sums = _mm_add_epi8(sums, group);
            }
            n += batch * lf_group;
            add_up(sums);
        }
        // Less than a group is left, at most 15 registers, so one sum in each byte cannot
        // overflow.
        __m128i sums = zero;
        for (; size - n >= 16; n += 16) {
            sums = _mm_add_epi8(sums, _mm_cmpeq_epi8(load(text + n), lf));
        }
        add_up(sums);
        for (; n < size; ++n) {
            lfs += text[n] == '\n' ? 1 : 0;
        }
        *count = lfs;
        return true;
    }
#endif
};

} // namespace

const listing_scan_path sse2_scan_path = make_scan_path<sse2_scan>("sse2");
