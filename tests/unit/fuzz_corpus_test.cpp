// The fuzz targets' checks over their seed corpora (and the findings kept there), so that every
// test run replays them, with any compiler.
#include "fuzz_checks.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

template <typename Check> void replay(const char* target, Check check) {
    fs::path folder = fs::path(FUZZ_CORPUS_DIR) / target;
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string bytes = read_file(entry.path().string());
        EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << folder;
}

TEST(fuzz_corpus, format_line_holds_on_every_input) {
    replay("format_line", check_format_line);
}

TEST(fuzz_corpus, the_listing_matches_the_model_on_every_input) {
    replay("listing", check_listing);
}

} // namespace
