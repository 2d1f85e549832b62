// Fuzz target: format_line over any chunk.
#include "fuzz_checks.hpp"

#include <cstdio>
#include <cstdlib>

// Passes the input unchanged to check_format_line, where an empty string means every check held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure = check_format_line(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "format_line: %s\n", failure.c_str());
        // A crash is what makes libFuzzer report and save the input.
        std::abort();
    }
    return 0;
}
