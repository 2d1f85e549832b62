// The lines of the benchmark corpora, from a fixed seed: source-like lines of 0-100 characters
// (a tenth starting with tabs, some tabs inside) and wide lines of 10,000 characters with about
// ten tabs and four control or high bytes. For the corpus maker and the micro-benchmarks alike.
#pragma once

#include <cstdint>
#include <string>

namespace corpus {

inline std::uint64_t state = 0x9E3779B97F4A7C15u;

inline std::uint32_t next_random(std::uint32_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % below);
}

inline char source_char() {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "      ,;:.()[]=+-*/_'\"#";
    return chars[next_random(sizeof chars - 1)];
}

/// Appends a source-like line, without its line end.
inline void source_line(std::string* line) {
    std::uint32_t length = next_random(101);
    if (next_random(10) == 0) {
        line->append(1 + next_random(3), '\t');
    }
    while (line->size() < length) {
        *line += next_random(40) == 0 ? '\t' : source_char();
    }
}

/// Appends a wide line, without its line end.
inline void wide_line(std::string* line) {
    for (int i = 0; i < 10000; ++i) {
        std::uint32_t pick = next_random(10000);
        if (pick < 10) {
            *line += '\t';
        } else if (pick < 14) {
            *line += static_cast<char>(pick < 12 ? 0x01 + next_random(8) : 0x80 + next_random(128));
        } else {
            *line += source_char();
        }
    }
}

} // namespace corpus
