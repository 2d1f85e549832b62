// The listing's scan path for every processor: blocks taken eight bytes at a time in a 64-bit
// word, the bytes of each word tested all at once with additions that never carry from one
// byte into the next. The same on a processor of either byte order: each word is put together
// from its bytes, the first the lowest, which a compiler makes one load.
#include "listing/listing_scan.hpp"

#include "listing/listing_lines.hpp"

namespace {

using word = std::uint64_t;

constexpr word each_byte(unsigned value) {
    return word{0x0101010101010101u} * value;
}

word load_word(const char* from) {
    auto byte = [from](unsigned n) { return word{static_cast<unsigned char>(from[n])} << (8 * n); };
    return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) | byte(7);
}

// The high bit of each byte of the word, as the eight low bits of the mask, the first byte's the
// lowest: the multiplication moves the bit of byte n to bit 56 + n.
scan_mask high_bits(word bits) {
    return ((bits >> 7) * word{0x0102040810204080u}) >> 56;
}

// The high bit set in each byte that is not plain printable: below 0x20 when its low seven bits
// are, 0x7F when they reach 0x7F, and 0x80-0xFF by its own high bit.
word not_plain(word bytes) {
    word low = bytes & each_byte(0x7F);
    return (~(low + each_byte(0x60)) | (low + each_byte(0x01)) | bytes) & each_byte(0x80);
}

struct portable_scan {
    struct field {
        word words[4];
    };

    static scan_mask copy_block(const char* from, char* to) {
        std::memcpy(to, from, scan_block);
        scan_mask stops = 0;
        for (std::size_t at = 0; at < scan_block; at += 8) {
            stops |= high_bits(not_plain(load_word(from + at))) << at;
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
        field sum;
        for (std::size_t n = 0; n < 4; ++n) {
            sum.words[n] = a.words[n] + b.words[n];
        }
        return sum;
    }
};

} // namespace

const listing_scan_path portable_scan_path = make_scan_path<portable_scan>("portable");
