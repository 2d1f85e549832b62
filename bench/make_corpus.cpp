// Writes a deterministic benchmark corpus of about the given size:
//   source     lines of 0-100 characters, a tenth starting with tabs, some tabs inside, LF ends
//   dos-source the same with CR LF line ends
//   wide       lines of 10,000 characters with about ten tabs and four control or high bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint32_t next_random(std::uint32_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % below);
}

const char source_chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                            "      ,;:.()[]=+-*/_'\"#";

char source_char() {
    return source_chars[next_random(sizeof source_chars - 1)];
}

void source_line(std::string* line) {
    std::uint32_t length = next_random(101);
    if (next_random(10) == 0) {
        line->append(1 + next_random(3), '\t');
    }
    while (line->size() < length) {
        *line += next_random(40) == 0 ? '\t' : source_char();
    }
}

void wide_line(std::string* line) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus source|dos-source|wide MEGABYTES FILE\n");
        return 2;
    }
    std::string kind = argv[1];
    auto want = static_cast<std::uint64_t>(std::strtoull(argv[2], nullptr, 10)) << 20;
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || (kind != "source" && kind != "dos-source" && kind != "wide")) {
        std::fprintf(stderr, "make_corpus: cannot write %s of kind %s\n", argv[3], argv[1]);
        return 1;
    }
    std::uint64_t written = 0;
    std::string line;
    while (written < want) {
        line.clear();
        if (kind == "wide") {
            wide_line(&line);
        } else {
            source_line(&line);
        }
        line += kind == "dos-source" ? "\r\n" : "\n";
        written += std::fwrite(line.data(), 1, line.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
