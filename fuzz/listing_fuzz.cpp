// Fuzz target: the whole listing writer over any source, in memory.
#include "fuzz_checks.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure = check_listing(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "listing: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
