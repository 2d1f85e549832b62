// A model of the listing, for the tests only: a plain loop over the bytes that follows the rules
// of the listing format one by one, sharing no code with vorlist.
#include "reference_listing.hpp"

#include "cr_lf.hpp"

#include <cstdio>
#include <vector>

std::string reference_line(const std::string& chunk) {
    std::string line;
    for (char c : chunk) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || line.size() >= 512) {
            break;
        }
        if (byte == '\t') {
            do {
                line += ' ';
            } while (line.size() % 8 != 0);
        } else if (byte == '\n' || (byte >= 0x20 && byte <= 0x7E)) {
            line += c;
        } else {
            line += '?';
        }
    }
    return line;
}

std::vector<std::string> reference_lines(const std::string& source) {
    // The text: up to the first Ctrl-Z, without a single CR.
    std::string text;
    for (char c : source) {
        if (c == '\x1a') {
            break;
        }
        if (c != '\r') {
            text += c;
        }
    }
    // The chunks: up to and including each LF, 511 characters at most.
    std::vector<std::string> chunks;
    std::string chunk;
    for (char c : text) {
        chunk += c;
        if (c == '\n' || chunk.size() == 511) {
            chunks.push_back(chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty()) {
        chunks.push_back(chunk);
    }
    std::vector<std::string> lines;
    long long number = 1;
    for (const std::string& each : chunks) {
        char field[32];
        std::snprintf(field, sizeof field, "%4lld  ", number++);
        lines.push_back(with_cr_lf(field + reference_line(each)));
    }
    return lines;
}

std::string reference_listing(const std::string& source, const std::string& name,
                              const std::string& date) {
    std::string rule(50, '*');
    std::string listing =
        with_cr_lf("\n" + rule + "\nFILE:  " + name + "          " + date + "  \n" + rule + "\n");
    for (const std::string& line : reference_lines(source)) {
        listing += line;
    }
    return listing + "\r\n\x1a";
}
