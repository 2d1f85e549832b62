// Writes a deterministic benchmark corpus of about the given size, in MiB, or in KiB with a K
// after the number (200K):
//   source     lines of 0-100 characters, a tenth starting with tabs, some tabs inside, LF ends
//   dos-source the same with CR LF line ends
//   wide       lines of 10,000 characters with about ten tabs and four control or high bytes
#include "corpus_lines.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus source|dos-source|wide SIZE[K] FILE\n");
        return 2;
    }
    std::string kind = argv[1];
    char* unit = nullptr;
    auto want = static_cast<std::uint64_t>(std::strtoull(argv[2], &unit, 10));
    want <<= *unit == 'K' ? 10 : 20;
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
            corpus::wide_line(&line);
        } else {
            corpus::source_line(&line);
        }
        line += kind == "dos-source" ? "\r\n" : "\n";
        written += std::fwrite(line.data(), 1, line.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
