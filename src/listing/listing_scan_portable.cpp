// The listing's scan path for every processor: blocks taken a word at a time (eight bytes, or
// four on a processor of 32-bit registers), the bytes of each word tested all at once with
// additions that never carry from one byte into the next. The same on a processor of either
// byte order: each word is put together from its bytes, the first the lowest, which a compiler
// makes one load.
#include "listing/listing_scan.hpp"

#include "listing/listing_lines.hpp"

#include <type_traits>
#include <utility>

namespace {

// Eight bytes where the processor's registers hold 64 bits; four where they hold 32, as a
// 64-bit word takes two registers there and its arithmetic several steps.
using word = std::conditional_t<(sizeof(void*) < 8), std::uint32_t, std::uint64_t>;
constexpr unsigned word_bytes = sizeof(word);

constexpr word each_byte(unsigned value) {
    return static_cast<word>(~word{0} / 0xFF * value);
}

std::uint32_t load_four(const char* from) {
    auto byte = [from](unsigned n) {
        return std::uint32_t{static_cast<unsigned char>(from[n])} << (8 * n);
    };
    return byte(0) | byte(1) | byte(2) | byte(3);
}

word load_word(const char* from) {
    std::uint64_t bytes = load_four(from);
    if (word_bytes == 8) {
        bytes |= std::uint64_t{load_four(from + 4)} << 32;
    }
    return static_cast<word>(bytes);
}

// The multiplier that moves the bit of byte n, at 8n once shifted down by 7, to bit
// 8 * (word_bytes - 1) + n; no two products meet, so nothing carries.
constexpr word gather_high_bits() {
    word multiplier = 0;
    for (unsigned n = 0; n < word_bytes; ++n) {
        multiplier |= word{1} << (8 * (word_bytes - 1) - 7 * n);
    }
    return multiplier;
}

// The high bit of each byte of the word, as the low bits of the mask, the first byte's the
// lowest.
scan_mask high_bits(word bits) {
    return static_cast<word>((bits >> 7) * gather_high_bits()) >> (8 * (word_bytes - 1));
}

// The high bit set in each byte that is not plain printable: below 0x20 when its low seven bits
// are, 0x7F when they reach 0x7F, and 0x80-0xFF by its own high bit. This is plain_bytes, the
// rule of the vector scans, for the bytes of a word, whose additions must not carry from one
// byte into the next.
constexpr word not_plain(word bytes) {
    word low = bytes & each_byte(0x7F);
    return (~(low + each_byte(0x60)) | (low + each_byte(0x01)) | bytes) & each_byte(0x80);
}

// The two forms of the rule agree on every byte, in every place of a word, whatever stands
// beside it: each of the bytes at the rule's edges and a plain one on either side, so that a
// borrow or carry from one byte into the next would show.
constexpr bool same_rule() {
    constexpr unsigned char beside[] = {0x00, 0x1F, 0x20, 'A', 0x7E, 0x7F, 0x80, 0xFF};
    auto odd = [](unsigned byte) {
        return plain_bytes<signed char>(static_cast<unsigned char>(byte)) == 0;
    };
    for (unsigned value = 0; value < 256; ++value) {
        for (unsigned char other : beside) {
            word others_bits = odd(other) ? each_byte(0x80) : 0;
            for (unsigned place = 0; place < word_bytes; ++place) {
                word byte_mask = static_cast<word>(word{0xFF} << (8 * place));
                word bytes =
                    (each_byte(other) & ~byte_mask) | static_cast<word>(word{value} << (8 * place));
                word expected = (others_bits & ~byte_mask) |
                                (odd(value) ? static_cast<word>(word{0x80} << (8 * place)) : 0);
                if (not_plain(bytes) != expected) {
                    return false;
                }
            }
        }
    }
    return true;
}

static_assert(same_rule(), "one rule for the plain bytes");

// Not 0 where a byte of the word is an LF.
word any_lf(word bytes) {
    word xored = bytes ^ each_byte('\n');
    return (xored - each_byte(0x01)) & ~xored & each_byte(0x80);
}

struct portable_scan {
    static constexpr std::size_t field_words = line_number::field_copy / word_bytes;
    struct field {
        word words[field_words];
    };

    // A 64-bit processor takes every word of the block the same way, without a branch. A 32-bit
    // one, whose words are twice as many and each step dearer, gathers the bits only of words
    // that have a byte that is not plain, which most words have not, and takes no word after
    // the one with the block's first LF, where the line ends (the bits of the bytes past that
    // LF are left out).
    static scan_mask copy_block(const char* from, char* to) {
        std::memcpy(to, from, scan_block);
        scan_mask stops = 0;
        if (word_bytes == 8) {
            for (std::size_t at = 0; at < scan_block; at += word_bytes) {
                stops |= high_bits(not_plain(load_word(from + at))) << at;
            }
            return stops;
        }
        for (std::size_t at = 0; at < scan_block; at += word_bytes) {
            word bytes = load_word(from + at);
            word odd = not_plain(bytes);
            if (odd != 0) {
                stops |= high_bits(odd) << at;
                if (any_lf(bytes) != 0) {
                    break;
                }
            }
        }
        return stops;
    }

    static void move_block(const char* from, char* to) { std::memcpy(to, from, scan_block); }

    static field load_field(const char* from) {
        field value;
        std::memcpy(value.words, from, sizeof value.words);
        return value;
    }

    static void store_field(const field& value, char* to) {
        std::memcpy(to, value.words, sizeof value.words);
    }

    // No byte of a field carries into the next: the units digit is below '9' when it is added to.
    static field add_field(const field& a, const field& b) {
        return add_words(a, b, std::make_index_sequence<field_words>{});
    }

    // The sum word by word, written out: a loop would also count the words and make the sum in
    // a copy of its own, which on a 32-bit processor, with a field of several words, cost more
    // than the additions.
    template <std::size_t... n>
    static field add_words(const field& a, const field& b, std::index_sequence<n...>) {
        return field{{static_cast<word>(a.words[n] + b.words[n])...}};
    }
};

} // namespace

const listing_scan_path portable_scan_path =
    make_scan_path<portable_scan>("portable", has_lone_cr_portable);
