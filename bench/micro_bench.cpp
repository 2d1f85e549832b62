// Micro-benchmarks of the listing path's two inner loops, in bytes per second, over the three
// kinds of text of the whole-run benchmark: source-like lines, the same with CR LF line ends,
// and wide lines with tabs and odd bytes.
#include "listing_writer.hpp"
#include "platform/text_stream.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint32_t next_random(std::uint32_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state % below);
}

char source_char() {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                "      ,;:.()[]=+-*/_'\"#";
    return chars[next_random(sizeof chars - 1)];
}

// About size bytes of text of the given kind: 0 source, 1 CR LF source, 2 wide.
std::string make_text(int kind, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        std::string line;
        if (kind == 2) {
            for (int i = 0; i < 10000; ++i) {
                std::uint32_t pick = next_random(10000);
                line += pick < 10   ? '\t'
                        : pick < 14 ? static_cast<char>(0x80 + pick)
                                    : source_char();
            }
        } else {
            std::uint32_t length = next_random(101);
            if (next_random(10) == 0) {
                line.append(1 + next_random(3), '\t');
            }
            while (line.size() < length) {
                line += next_random(40) == 0 ? '\t' : source_char();
            }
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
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
