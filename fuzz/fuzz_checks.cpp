// The checks the fuzz targets make of each input.
#include "fuzz_checks.hpp"

#include "listing/listing_writer.hpp"
#include "platform/file_handle.hpp"
#include "io/text_stream.hpp"
#include "reference_listing.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Formats the chunk at the start of text, in a buffer as the reader's: what an earlier text
// left behind, filler, follows it. Gives the line; the chunk's size goes to *chunk_size.
std::string formatted(const std::string& text, char filler, std::size_t* chunk_size) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(buffer.size() + scan_padding, filler);
    std::vector<char> line(line_size, '#');
    std::size_t length = format_line(buffer.data(), text.size(), line.data(), chunk_size);
    if (length > line_max || line[length] != '\0') {
        return "line too long or not ended";
    }
    return std::string(line.data(), length);
}

// The first chunk of text as the model sees it: its characters, with each CR LF as LF, and
// the bytes of text it takes up.
std::string model_chunk(const std::string& text, std::size_t* chunk_size) {
    std::string chunk;
    std::size_t at = 0;
    while (at < text.size() && chunk.size() < 511 && (chunk.empty() || chunk.back() != '\n')) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
        }
        chunk += text[at++];
    }
    *chunk_size = at;
    return chunk;
}

// The source and the listing, kept in memory behind the file handles.
struct memory_files {
    std::string source;
    std::size_t read_at = 0;
    std::size_t read_most = 0;
    std::string listing;
} files;

handle_result memory_open(const char*) {
    files.read_at = 0;
    return handle_result{3, file_failure::none};
}

// The listing's handle: the listing is only ever the one in memory.
int memory_listing() {
    files.listing.clear();
    return 4;
}

io_result memory_read(int, char* buffer, std::size_t size) {
    std::size_t n = std::min(size, files.source.size() - files.read_at);
    if (files.read_most != 0) {
        n = std::min(n, files.read_most);
    }
    std::memcpy(buffer, files.source.data() + files.read_at, n);
    files.read_at += n;
    return io_result{n, file_failure::none};
}

io_result memory_write(int, const char* bytes, std::size_t size) {
    files.listing.append(bytes, size);
    return io_result{size, file_failure::none};
}

file_failure memory_stamp(int, dos_stamp* stamp) {
    *stamp = dos_stamp{};
    return file_failure::none;
}

file_failure memory_close(int) {
    return file_failure::none;
}

bool memory_same_file(int, const char*, const char*) {
    return false;
}

} // namespace

std::string check_format_line(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t chunk_size = 0;
    std::string line = formatted(text, '\t', &chunk_size);
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) {
            return "a byte that is neither printable nor LF: " + std::to_string(byte);
        }
    }
    std::size_t model_size = 0;
    std::string expected = reference_line(model_chunk(text, &model_size));
    if (line != expected) {
        return "the line differs from the model's:\n  " + line + "\n  " + expected;
    }
    if (chunk_size != model_size) {
        return "the chunk takes " + std::to_string(chunk_size) + " bytes, not " +
               std::to_string(model_size);
    }
    std::size_t past_size = 0;
    if (formatted(text, '\n', &past_size) != line || past_size != chunk_size) {
        return "bytes past the text changed the line";
    }
    return "";
}

std::string check_listing(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return "";
    }
    files.read_most = data[0];
    files.source.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    handle_ops saved = platform_handles;
    // Only the calls of the streams: the listing is written to its handle as it stands.
    platform_handles = handle_ops{};
    platform_handles.open_read = memory_open;
    platform_handles.read = memory_read;
    platform_handles.write = memory_write;
    platform_handles.get_stamp = memory_stamp;
    platform_handles.close = memory_close;
    platform_handles.same_file = memory_same_file;
    text_stream* source = stream_open_read("FUZZ.SRC").stream;
    text_stream* listing = stream_open_write(memory_listing());
    std::int64_t count = write_listing(source, listing, "FUZZ.SRC", "1-JAN-1980   0:00");
    bool failed = stream_failed(source) || stream_close(listing) != 0;
    (void)stream_close(source);
    platform_handles = saved;
    if (failed || count < 0) {
        return "a stream failed";
    }
    std::string expected = reference_listing(files.source, "FUZZ.SRC", "1-JAN-1980   0:00");
    if (files.listing != expected) {
        std::size_t at = 0;
        while (at < expected.size() && at < files.listing.size() &&
               expected[at] == files.listing[at]) {
            ++at;
        }
        return "the listing differs from the model's at byte " + std::to_string(at);
    }
    return "";
}
