// The checks the fuzz targets make of each input.
#include "fuzz_checks.hpp"

#include "listing_writer.hpp"
#include "platform/file_handle.hpp"
#include "platform/text_stream.hpp"
#include "reference_listing.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::string formatted(const std::string& chunk, char filler) {
    // The chunk as the reader leaves it: a NUL, then whatever an earlier chunk left there.
    std::vector<char> buffer(chunk.begin(), chunk.end());
    buffer.push_back('\0');
    buffer.resize(buffer.size() + scan_padding, filler);
    std::vector<char> line(line_size, '#');
    std::size_t length = format_line(buffer.data(), line.data());
    if (length > line_max || line[length] != '\0') {
        return "line too long or not ended";
    }
    return std::string(line.data(), length);
}

// The source and the listing, kept in memory behind the file handles.
struct memory_files {
    std::string source;
    std::size_t read_at = 0;
    std::size_t read_most = 0;
    std::string listing;
} files;

int memory_open(const char*) {
    files.read_at = 0;
    return 3;
}

int memory_create(const char*) {
    files.listing.clear();
    return 4;
}

long memory_read(int, char* buffer, std::size_t size) {
    std::size_t n = std::min(size, files.source.size() - files.read_at);
    if (files.read_most != 0) {
        n = std::min(n, files.read_most);
    }
    std::memcpy(buffer, files.source.data() + files.read_at, n);
    files.read_at += n;
    return static_cast<long>(n);
}

long memory_write(int, const char* bytes, std::size_t size) {
    files.listing.append(bytes, size);
    return static_cast<long>(size);
}

int memory_stamp(int, dos_stamp* stamp) {
    *stamp = dos_stamp{};
    return 0;
}

int memory_close(int) {
    return 0;
}

int memory_same_file(const char*, const char*) {
    return 0;
}

} // namespace

std::string check_format_line(const std::uint8_t* data, std::size_t size) {
    std::string chunk(reinterpret_cast<const char*>(data), size);
    std::string line = formatted(chunk, '\t');
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) {
            return "a byte that is neither printable nor LF: " + std::to_string(byte);
        }
    }
    if (line != reference_line(chunk)) {
        return "the line differs from the model's:\n  " + line + "\n  " + reference_line(chunk);
    }
    if (formatted(chunk, 'x') != line) {
        return "bytes past the chunk's first NUL changed the line";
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
    platform_handles = {memory_open,  memory_create, memory_read,     memory_write,
                        memory_stamp, memory_close,  memory_same_file};
    text_stream* source = stream_open_read("FUZZ.SRC");
    text_stream* listing = stream_open_write("FUZZ.lst");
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
