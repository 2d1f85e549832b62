// The I/O floor: vorlist's run with nothing formatted, for run.sh to time beside it. Every step
// is vorlist's own (its platform layer, its listing name, its replacement): the source's stamp
// and reading, in reads of the text streams' size; the listing written beside the old one
// through a text stream, so in the same blocks, with the same write-back and the same disk space
// reserved ahead; the close, and the replace.
// Only the listing's bytes are never made: as many bytes as vorlist's listing of the source
// holds (LISTING_BYTES) are written from whatever the stream's buffer holds, at the pace at
// which the source is read.
//   io_floor SOURCE LISTING_BYTES
#include "driver.hpp"
#include "platform/file_handle.hpp"
#include "io/replace_file.hpp"
#include "io/text_stream.hpp"
#include "platform/process.hpp"
#include "source_stamp.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// As a text stream reads (text_stream.cpp's buffer_size).
constexpr std::size_t read_size = std::size_t{192} * 1024;

int fail(const char* what) {
    (void)std::fprintf(stderr, "io_floor: %s\n", what);
    return 1;
}

// Writes the listing's bytes up to the count given, in spans as long as the longest lines.
void write_up_to(text_stream* listing, std::uint64_t* written, std::uint64_t count) {
    constexpr std::size_t span_most = stream_span_max - 1;
    while (*written < count) {
        std::uint64_t left = count - *written;
        std::size_t span = left < span_most ? static_cast<std::size_t>(left) : span_most;
        std::size_t space = 0;
        (void)stream_space(listing, span, &space);
        stream_put(listing, span);
        *written += span;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: io_floor SOURCE LISTING_BYTES");
    }
    const char* source_name = argv[1];
    std::uint64_t listing_bytes = std::strtoull(argv[2], nullptr, 10);
    struct stat info {};
    if (stat(source_name, &info) != 0) {
        return fail("no source");
    }
    auto source_bytes = static_cast<std::uint64_t>(info.st_size);

    // The source's directory, and the source opened in it once, as vorlist does.
    handle_result directory = handle_open_directory(source_name);
    if (directory.failure != file_failure::none) {
        return fail("no directory");
    }
    source_opening opened{};
    if (open_source(directory.handle, source_name, &opened).failed != stamp_step::none) {
        return fail("no stamp");
    }
    int source = opened.handle >= 0 ? opened.handle : handle_open_read(source_name).handle;
    if (source < 0) {
        return fail("cannot read the source");
    }
    std::array<char, 80> listing_name{};
    make_listing_name(source_name, path_separators(), listing_name.data(), listing_name.size());
    if (same_file(directory.handle, source_name, listing_name.data())) {
        return fail("the listing is the source");
    }
    replacement output{};
    if (replace_begin(directory.handle, listing_name.data(), opened.mode, &output) != 0) {
        return fail("cannot open the listing");
    }
    text_stream* listing = stream_open_write(output.handle);
    if (listing == nullptr) {
        replace_abort(&output);
        return fail("no stream");
    }
    if (output.replaces) {
        stream_start_writeback(listing);
    }
    if (output.new_name[0] != '\0') {
        stream_reserve_ahead(listing);
    }

    // Static, as vorlist's C++ needs no run-time library: the floor loads none either, so that
    // on a small source it stands for the calls that no run can do without.
    static char buffer[read_size];
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    for (;;) {
        io_result got = handle_read(source, buffer, sizeof buffer);
        if (got.failure != file_failure::none || got.count == 0) {
            break;
        }
        read += got.count;
        // Floating point: the product of two sizes may pass 64 bits.
        write_up_to(listing, &written,
                    static_cast<std::uint64_t>(static_cast<double>(listing_bytes) *
                                               static_cast<double>(read) /
                                               static_cast<double>(source_bytes)));
    }
    write_up_to(listing, &written, listing_bytes);

    bool failed = stream_close(listing) != 0;
    (void)handle_close(source);
    if (failed) {
        replace_abort(&output);
        return fail("write error");
    }
    return replace_commit(&output) != 0 ? fail("replace failed") : 0;
}
