// Text with each LF as CR LF, as DOS and Windows text files and consoles have it.
#pragma once

#include <string>

inline std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}
