// Wide scans over bytes, in blocks of 64 (four SSE2 registers) where the processor has SSE2
// (every x86-64 one does), with plain loops beside them for other processors; the tests hold
// both to one result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
#include <emmintrin.h>
#endif

// A processor of 32-bit registers (DOS's 386) has only the plain loops, which would take each
// 64-bit mask in two registers and several steps: there a block is 32 bytes, its mask 32 bits.
constexpr bool scan_narrow = sizeof(void*) < 8;
// The block of bytes a wide scan takes at once. Most source lines are shorter than 64 bytes:
// a block of 64 takes them in one step, so that the processor need not guess how many steps
// each line takes.
constexpr std::size_t scan_block = scan_narrow ? 32 : 64;
// A block's mask: a bit for each byte, the first byte's the lowest.
using scan_mask = std::conditional_t<scan_narrow, std::uint32_t, std::uint64_t>;
// The scans read and write whole blocks, and format_line a block from the middle of one, so
// the buffers they work in reach this far past the bytes they report on.
constexpr std::size_t scan_padding = 2 * scan_block;

/// The place of the lowest bit set in a 64-bit mask that is not 0, counted in two halves of
/// 32 bits.
inline std::size_t lowest_bit_in_halves(std::uint64_t mask) {
    auto low = static_cast<std::uint32_t>(mask);
    auto high = static_cast<std::uint32_t>(mask >> 32);
    std::uint32_t half = low != 0 ? low : high;
    std::size_t at = low != 0 ? 0 : 32;
#if defined(__GNUC__) || defined(__clang__)
    return at + static_cast<std::size_t>(__builtin_ctz(half));
#else
    while ((half & 1u) == 0) {
        half >>= 1;
        ++at;
    }
    return at;
#endif
}

/// The place of the lowest bit set in a mask that is not 0.
inline std::size_t lowest_bit(scan_mask mask) {
#if defined(__GNUC__) || defined(__clang__)
    if (scan_narrow) {
        return static_cast<std::size_t>(__builtin_ctz(static_cast<std::uint32_t>(mask)));
    }
    return static_cast<std::size_t>(__builtin_ctzll(mask));
#else
    return lowest_bit_in_halves(mask);
#endif
}

/// Tells whether text[0, size) holds a CR that is not directly followed by an LF within it,
/// going from one CR to the next with memchr, which passes over the bytes between them faster
/// than a loop here can (on DOS by the processor's own string scan).
inline bool has_lone_cr_portable(const char* text, std::size_t size) {
    const char* const end = text + size;
    for (const char* at = text; at < end; at += 2) {
        at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
        if (at == nullptr) {
            return false;
        }
        if (at + 1 == end || at[1] != '\n') {
            return true;
        }
    }
    return false;
}

/// The rule of the plain printable bytes, 0x20 to 0x7E, which the listing keeps as they are.
/// For a vector of bytes of any width, in GCC's vector extension: all ones in each plain byte of
/// the Signed result, 0 in every other (the SSE2 and the AVX2 scans each take it in their own
/// width). For one byte (Signed signed char, Unsigned unsigned char): 1 where it is plain, else
/// 0; the portable scans hold their word-wide form of the rule to it.
template <class Signed, class Unsigned> constexpr Signed plain_bytes(Unsigned bytes) {
    // One more than a plain byte is, as a signed byte, above 0x20; 0x7F and 0x80-0xFF wrap
    // round to 0 or below. The addition wraps as unsigned bytes do.
    return (Signed)(bytes + 1) > 0x20;
}

#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
static_assert(!scan_narrow, "the SSE2 and AVX2 scans take blocks of 64 with 64-bit masks");

/// 16 bytes, as plain_bytes takes and gives them.
using sse2_bytes = unsigned char __attribute__((vector_size(16)));
using sse2_signed_bytes = signed char __attribute__((vector_size(16)));

/// Copies the block from[0, scan_block) to to: a mask with a bit for each byte that is not
/// plain printable.
inline scan_mask copy_block_sse2(const char* from, char* to) {
    auto quarter = [&](std::size_t at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
        auto plain = (__m128i)plain_bytes<sse2_signed_bytes>((sse2_bytes)v);
        return static_cast<scan_mask>(_mm_movemask_epi8(plain));
    };
    return ~(quarter(0) | quarter(16) << 16 | quarter(32) << 32 | quarter(48) << 48);
}

/// Copies the block from[0, scan_block) to to, in four moves: of a plain copy of that size the
/// compiler makes a call.
inline void move_block_sse2(const char* from, char* to) {
    for (std::size_t at = 0; at < scan_block; at += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
    }
}

/// has_lone_cr_portable a block at a time: it reads a byte past each block.
inline bool has_lone_cr_sse2(const char* text, std::size_t size) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // The CRs among 16 bytes that no LF follows.
    auto lone_crs = [&](const char* at) {
        __m128i crs = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), cr);
        __m128i lfs_after =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), lf);
        return _mm_andnot_si128(lfs_after, crs);
    };
    // Whole blocks with a byte of text after them, so that each CR's next byte is text, looked
    // at in one go each.
    std::size_t n = 0;
    for (; n + scan_block < size; n += scan_block) {
        __m128i lone = _mm_or_si128(_mm_or_si128(lone_crs(text + n), lone_crs(text + n + 16)),
                                    _mm_or_si128(lone_crs(text + n + 32), lone_crs(text + n + 48)));
        if (_mm_movemask_epi8(lone) != 0) {
            return true;
        }
    }
    return has_lone_cr_portable(text + n, size - n);
}
#endif

/// Tells whether text[0, size) holds a CR that is not directly followed by an LF within it: the
/// widest of the scans above that every processor of the build runs. A constant, not a function
/// of its own, so that the scan passed on as a value is that same function.
#if defined(__SSE2__) && !defined(VORLIST_PORTABLE_SCANS)
inline constexpr bool (*has_lone_cr)(const char* text, std::size_t size) = has_lone_cr_sse2;
#else
inline constexpr bool (*has_lone_cr)(const char* text, std::size_t size) = has_lone_cr_portable;
#endif
