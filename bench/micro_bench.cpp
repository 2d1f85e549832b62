// Micro-benchmarks of the listing path's two inner loops, in bytes per second, over the three
// kinds of text of the whole-run benchmark: source-like lines, the same with CR LF line ends,
// and wide lines with tabs and odd bytes.
#include "corpus_lines.hpp"
#include "listing_writer.hpp"
#include "platform/text_stream.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The text cut into chunks as the reader cuts them, each with its NUL and padding.
std::vector<std::string> make_chunks(const std::string& text) {
    std::vector<std::string> chunks;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        end = std::min(end, at + chunk_max);
        std::string chunk;
        for (std::size_t i = at; i < end; ++i) {
            if (text[i] != '\r') {
                chunk += text[i];
            }
        }
        chunks.push_back(chunk + std::string(1 + scan_padding, '\0'));
        at = end;
    }
    return chunks;
}

void format_line_bench(benchmark::State& state) {
    std::string text = make_text(static_cast<int>(state.range(0)), 8 << 20);
    std::vector<std::string> chunks = make_chunks(text);
    std::vector<char> line(line_size);
    for (auto _ : state) {
        for (const std::string& chunk : chunks) {
            benchmark::DoNotOptimize(format_line(chunk.data(), line.data()));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void read_chunk_bench(benchmark::State& state) {
    std::string text = make_text(static_cast<int>(state.range(0)), 8 << 20);
    const char* path = "micro_bench_source.tmp";
    std::FILE* file = std::fopen(path, "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    std::vector<char> chunk(chunk_max + 1 + scan_block);
    for (auto _ : state) {
        text_stream* source = stream_open_read(path);
        while (stream_read_chunk(source, chunk.data(), chunk_max + 1) > 0) {
            benchmark::ClobberMemory();
        }
        (void)stream_close(source);
    }
    std::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(format_line_bench)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_chunk_bench)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
