// Micro-benchmarks of the listing path's two inner loops, in bytes per second, over the three
// kinds of text of the whole-run benchmark: source-like lines, the same with CR LF line ends,
// and wide lines with tabs and odd bytes.
#include "corpus_lines.hpp"
#include "listing/listing_scan.hpp"
#include "listing/listing_writer.hpp"
#include "io/text_stream.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// About size bytes of text of the given kind: 0 source, 1 CR LF source, 2 wide.
std::string make_text(int kind, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        std::string line;
        if (kind == 2) {
            corpus::wide_line(&line);
        } else {
            corpus::source_line(&line);
        }
        text += line + (kind == 1 ? "\r\n" : "\n");
    }
    return text;
}

void format_line_bench(benchmark::State& state) {
    std::string text = make_text(static_cast<int>(state.range(0)), 8 << 20);
    std::size_t size = text.size();
    text.append(scan_padding, '\0');
    std::vector<char> line(line_size);
    for (auto _ : state) {
        std::size_t at = 0;
        while (at < size) {
            std::size_t chunk_size = 0;
            benchmark::DoNotOptimize(
                format_line(text.data() + at, size - at, line.data(), &chunk_size));
            at += chunk_size;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void read_text_bench(benchmark::State& state) {
    std::string text = make_text(static_cast<int>(state.range(0)), 8 << 20);
    // In the system's temporary directory, under a name of this process's own.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("vorlist_micro_bench_" + std::to_string(getpid()) + ".tmp"))
                           .string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        std::remove(path.c_str());
        state.SkipWithError(("cannot write " + path).c_str());
        return;
    }
    for (auto _ : state) {
        text_stream* source = stream_open_read(path.c_str()).stream;
        if (source == nullptr) {
            state.SkipWithError(("cannot read " + path).c_str());
            break;
        }
        // As the listing has it read: with its scan path's scan for lone CRs.
        stream_scan_lone_cr_with(source, chosen_scan_path().has_lone_cr);
        std::size_t size = 0;
        while ((void)stream_text(source, chunk_max, &size), size > 0) {
            benchmark::ClobberMemory();
            stream_take(source, size);
        }
        (void)stream_close(source);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(format_line_bench)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_text_bench)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
