// The listing made in pieces on several threads: each scan path's count of a piece's chunks and
// its numbered lines, then whole runs in memory for one to four formatters, held to the model
// (reference_listing.cpp) whatever the reads and the writes give, a failed write or read
// included.
#include "io/text_stream.hpp"
#include "listing/listing_scan.hpp"
#include "listing/listing_writer.hpp"
#include "listing/parallel_listing.hpp"
#include "platform/file_handle.hpp"
#include "platform/thread.hpp"
#include "reference_listing.hpp"
#include "scan/byte_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if VORLIST_THREADS_BUILT

namespace {

// As the listing's pieces and the streams' buffers are in this build.
#if defined(VORLIST_PIECE_TEXT)
constexpr std::size_t piece_text = VORLIST_PIECE_TEXT;
#else
constexpr std::size_t piece_text = std::size_t{128} * 1024;
#endif
#if defined(VORLIST_STREAM_BUFFER)
constexpr std::size_t stream_buffer = VORLIST_STREAM_BUFFER;
#else
constexpr std::size_t stream_buffer = std::size_t{192} * 1024;
#endif

std::string xs(std::size_t count) {
    return std::string(count, 'x');
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t n = 0; n < times; ++n) {
        out += text;
    }
    return out;
}

// Where two long byte strings part, with a few bytes of each from there: a listing of
// megabytes is not shown whole.
::testing::AssertionResult same_listing(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    std::size_t from = at < 40 ? 0 : at - 40;
    auto shown = [from](const std::string& bytes) {
        std::string out;
        for (char c : bytes.substr(std::min(from, bytes.size()), 80)) {
            auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F) {
                out += c;
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", byte);
                out += code;
            }
        }
        return out;
    };
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
           << actual.size() << ")\n  expected from " << from << ": \"" << shown(expected)
           << "\"\n  actual from " << from << ":   \"" << shown(actual) << "\"";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
    }
    return out;
}

// A buffer with the text at offset bytes from its start, and LFs past it for the scans'
// padding: a scan that looked past the text would count them.
std::string padded(const std::string& text, std::size_t offset) {
    return std::string(offset, 'o') + text + std::string(scan_padding, '\n');
}

const listing_scan_path* const* scan_paths(std::size_t* count) {
    const listing_scan_path* const* paths = runnable_scan_paths(count);
    EXPECT_GE(*count, 1u);
    return paths;
}

// ---------------------------------------------------------------------------------------------
// A piece's chunks, as each scan path counts them.

struct count_case {
    std::string name;
    std::string text;
    std::uint64_t chunks;
};

void PrintTo(const count_case& row, std::ostream* out) {
    *out << row.name;
}

// A stretch of bytes without an LF at offset of the text, behind a short line that fills the
// text up to it: the wide scans tell such stretches by whole groups of 256 bytes.
std::string at_offset(std::size_t offset, const std::string& stretch) {
    return offset == 0 ? stretch : std::string(offset - 1, 'p') + "\n" + stretch;
}

std::vector<count_case> count_cases() {
    std::vector<count_case> cases = {
        {"empty", "", 0},
        {"one_lf", "\n", 1},
        {"one_cr_lf", "\r\n", 1},
        {"short_lines", "ab\ncd\r\n\n\tx\n", 4},
        {"short_lines_then_text", "ab\ncd", 2},
        {"text_without_lf", "abc", 1},
        // a line about one chunk long, its characters before the line end
        {"508_characters_lf", xs(508) + "\n", 1},
        {"509_characters_lf", xs(509) + "\n", 1},
        {"510_characters_lf", xs(510) + "\n", 1},
        {"511_characters_lf", xs(511) + "\n", 2},
        {"512_characters_lf", xs(512) + "\n", 2},
        {"513_characters_lf", xs(513) + "\n", 2},
        {"508_characters_cr_lf", xs(508) + "\r\n", 1},
        {"509_characters_cr_lf", xs(509) + "\r\n", 1},
        {"510_characters_cr_lf", xs(510) + "\r\n", 1},
        {"511_characters_cr_lf", xs(511) + "\r\n", 2},
        {"512_characters_cr_lf", xs(512) + "\r\n", 2},
        {"513_characters_cr_lf", xs(513) + "\r\n", 2},
        // lines of two and three chunks: the CR LF that a chunk's limit parts ends that chunk
        {"1020_characters_cr_lf", xs(1020) + "\r\n", 2},
        {"1021_characters_cr_lf", xs(1021) + "\r\n", 2},
        {"1022_characters_cr_lf", xs(1022) + "\r\n", 3},
        {"1021_characters_lf", xs(1021) + "\n", 2},
        {"1022_characters_lf", xs(1022) + "\n", 3},
        {"1532_characters_cr_lf", xs(1532) + "\r\n", 3},
        {"1533_characters_cr_lf", xs(1533) + "\r\n", 4},
        {"several_long_lines",
         xs(1100) + "\r\n" + xs(600) + "\n" + xs(511) + "\r\n" + "short\n" + xs(510) + "\r\n", 9},
        {"a_long_line_among_short_ones", repeat("a\n", 300) + xs(700) + "\n" + repeat("b\r\n", 300),
         602},
        // the text after the last LF
        {"lf_then_1_byte", "x\n" + xs(1), 2},
        {"lf_then_510_bytes", "x\n" + xs(510), 2},
        {"lf_then_511_bytes", "x\n" + xs(511), 2},
        {"lf_then_512_bytes", "x\n" + xs(512), 3},
        {"lf_then_1022_bytes", "x\n" + xs(1022), 3},
        {"lf_then_1023_bytes", "x\n" + xs(1023), 4},
        {"511_bytes_alone", xs(511), 1},
        {"512_bytes_alone", xs(512), 2},
        {"1022_bytes_alone", xs(1022), 2},
        // the LFs' sums in the wide registers, past the groups that one sum takes
        {"7936_lfs", std::string(7936, '\n'), 7936},
        {"7937_lfs", std::string(7937, '\n'), 7937},
        {"20000_lfs", std::string(20000, '\n'), 20000},
        {"5000_cr_lfs", repeat("\r\n", 5000), 5000},
        // a long stretch where the groups of one sum end and the next sum's begin
        {"long_line_across_the_sse2_sums", std::string(3740, '\n') + xs(511) + "\n", 3742},
        {"long_line_across_the_avx2_sums", std::string(7836, '\n') + xs(511) + "\n", 7838},
        {"long_line_after_40_groups", std::string(10241, '\n') + xs(511) + "\n", 10243},
        // a NUL changes nothing of where a chunk ends
        {"nul_inside_a_long_line", xs(300) + std::string(1, '\0') + xs(400) + "\n", 2},
        {"nul_as_511th_character", xs(510) + std::string("\0\n", 2), 2},
        {"nul_before_cr_lf_at_the_limit", xs(509) + std::string("\0\r\n", 3), 1},
        {"600_nuls", std::string(600, '\0'), 2},
        // bytes that are an LF but for their high bit
        {"600_bytes_of_0x8a_then_lf", std::string(600, '\x8a') + "\n", 2},
        {"lines_of_0x8a", repeat("\x8a\n", 300), 300},
    };
    // Stretches of 510 to 512 bytes without an LF, starting one byte into the first group of
    // 256 bytes, at its last byte, and at the first, second and last bytes of the second: each
    // stands behind a line of one chunk.
    struct stretch {
        const char* name;
        std::string bytes;
        std::uint64_t chunks; // with the line before it
    };
    const stretch stretches[] = {
        {"510_characters_lf", xs(510) + "\n", 2},
        {"511_characters_lf", xs(511) + "\n", 3},
        {"510_characters_cr_lf", xs(510) + "\r\n", 2},
        {"511_characters_cr_lf", xs(511) + "\r\n", 3},
        {"510_bytes_at_the_end", xs(510), 2},
        {"511_bytes_at_the_end", xs(511), 2},
        {"512_bytes_at_the_end", xs(512), 3},
    };
    const std::size_t offsets[] = {1, 255, 256, 257, 511};
    for (std::size_t offset : offsets) {
        for (const stretch& each : stretches) {
            cases.push_back({std::string(each.name) + "_at_offset_" + std::to_string(offset),
                             at_offset(offset, each.bytes), each.chunks});
        }
    }
    return cases;
}

class count_table : public ::testing::TestWithParam<count_case> {};

// count_chunks gives the number written out in the table, on every path, wherever the text
// stands in memory; list_piece, given the least room again and again, makes as many lines, and
// those of the model.
TEST_P(count_table, every_path_counts_the_chunks_and_lists_as_many) {
    const count_case& row = GetParam();
    const std::vector<std::string> model = reference_lines(row.text);
    ASSERT_EQ(model.size(), row.chunks) << "the table against the model";
    std::size_t count = 0;
    const listing_scan_path* const* paths = scan_paths(&count);
    for (std::size_t n = 0; n < count; ++n) {
        const listing_scan_path& path = *paths[n];
        const std::size_t offsets[] = {0, 1, 31};
        for (std::size_t offset : offsets) {
            SCOPED_TRACE(std::string(path.name) + ", text at offset " + std::to_string(offset));
            const std::string buffer = padded(row.text, offset);
            const char* text = buffer.data() + offset;
            EXPECT_EQ(path.count_chunks(text, row.text.size()), row.chunks);
            std::vector<char> room(list_piece_room);
            std::string lines;
            std::uint64_t made = 0;
            std::size_t taken = 0;
            while (taken < row.text.size()) {
                piece_lines piece = path.list_piece(text + taken, row.text.size() - taken, made + 1,
                                                    room.data(), room.size());
                ASSERT_GT(piece.taken, 0u);
                ASSERT_LE(piece.put, room.size());
                lines.append(room.data(), piece.put);
                taken += piece.taken;
                made += piece.lines;
            }
            EXPECT_EQ(taken, row.text.size());
            EXPECT_EQ(made, row.chunks);
            EXPECT_TRUE(same_listing(joined(model), lines));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(parallel_listing, count_table, ::testing::ValuesIn(count_cases()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------------------------
// A piece's lines numbered from any first number on, its field widening as the number does.

struct numbering_case {
    const char* name;
    std::uint64_t first;
    std::string text;
    std::string lines;
};

const numbering_case numbering_cases[] = {
    {"from_1", 1, "a\n\tb\r\nc", "   1  a\r\n   2          b\r\n   3  c"},
    {"from_9_to_two_digits", 9, "a\na\na\n", "   9  a\r\n  10  a\r\n  11  a\r\n"},
    {"from_9998_to_five_digits", 9998, "a\n\n\nb", "9998  a\r\n9999  \r\n10000  \r\n10001  b"},
    {"from_99999_to_six_digits", 99999, "x\r\ny\n", "99999  x\r\n100000  y\r\n"},
    {"past_32_bits", 4294967295u, "x\ny", "4294967295  x\r\n4294967296  y"},
    {"a_long_line_from_1000", 1000, xs(520) + "\n", "1000  " + xs(511) + "1001  " + xs(9) + "\r\n"},
};

void PrintTo(const numbering_case& row, std::ostream* out) {
    *out << row.name;
}

class numbering_table : public ::testing::TestWithParam<numbering_case> {};

TEST_P(numbering_table, every_path_numbers_a_piece_from_its_first_line_on) {
    const numbering_case& row = GetParam();
    std::size_t count = 0;
    const listing_scan_path* const* paths = scan_paths(&count);
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE(paths[n]->name);
        const std::string buffer = padded(row.text, 0);
        // Room for every line: with the least, a line is put only where a whole one's room
        // is left after it.
        std::vector<char> room(4 * list_piece_room);
        piece_lines piece = paths[n]->list_piece(buffer.data(), row.text.size(), row.first,
                                                 room.data(), room.size());
        EXPECT_EQ(piece.taken, row.text.size());
        EXPECT_TRUE(same_listing(row.lines, std::string(room.data(), piece.put)));
    }
}

INSTANTIATE_TEST_SUITE_P(parallel_listing, numbering_table, ::testing::ValuesIn(numbering_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Whole runs, in memory behind the handle calls.

// The source and the listing behind the handles. The listing's calls come from the formatters,
// one at a time as the listing hands the writing over; they take no lock of their own, so that
// two at once would show under ThreadSanitizer.
struct memory_files {
    std::string source;
    std::size_t read_at = 0;
    std::size_t read_most = 0;                     // the most a read gives; 0: all it asks
    std::size_t fail_reads_at = std::string::npos; // reads fail once this much is read
    std::string listing;
    int writes = 0;             // the calls that wrote, or failed
    int failing_write = 0;      // the call that fails; 0: none
    std::size_t write_most = 0; // the most a call writes; 0: all it is given
    int write_pause_ms = 0;     // how long each call takes first
    int read_pause_ms = 0;      // how long each read takes first
} files;

handle_result memory_open(const char*) {
    files.read_at = 0;
    return handle_result{3, file_failure::none};
}

io_result memory_read(int, char* buffer, std::size_t size) {
    if (files.read_pause_ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(files.read_pause_ms));
    }
    if (files.read_at >= files.fail_reads_at) {
        return io_result{0, file_failure::other};
    }
    std::size_t n = std::min(size, files.source.size() - files.read_at);
    n = std::min(n, files.fail_reads_at - files.read_at);
    if (files.read_most != 0) {
        n = std::min(n, files.read_most);
    }
    std::memcpy(buffer, files.source.data() + files.read_at, n);
    files.read_at += n;
    return io_result{n, file_failure::none};
}

io_result take_parts(const write_part* parts, std::size_t count) {
    // A slow disk: meanwhile the formatters fill every room, and the reader every text.
    if (files.write_pause_ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(files.write_pause_ms));
    }
    ++files.writes;
    if (files.writes == files.failing_write) {
        return io_result{0, file_failure::disk_full};
    }
    std::size_t taken = 0;
    for (std::size_t n = 0; n < count; ++n) {
        std::size_t size = parts[n].size;
        if (files.write_most != 0) {
            size = std::min(size, files.write_most - taken);
        }
        files.listing.append(parts[n].bytes, size);
        taken += size;
        if (taken == files.write_most) {
            break;
        }
    }
    return io_result{taken, file_failure::none};
}

io_result memory_write(int, const char* bytes, std::size_t size) {
    write_part part{bytes, size};
    return take_parts(&part, 1);
}

io_result memory_write_parts(int, const write_part* parts, std::size_t count) {
    return take_parts(parts, count);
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

// How the handles behave in a run, and who lists.
struct run_setup {
    std::size_t read_most = 0;
    bool ready_first = false; // text made ready through stream_text before, as list_in_parallel
    bool gathered = false;    // the system has a gathering write
    std::size_t write_most = 0;
    int write_pause_ms = 0;
    int read_pause_ms = 0;
    std::size_t fail_reads_at = std::string::npos;
    int failing_write = 0;
    bool through_list_in_parallel = false; // and list_lines where it declines
};

struct run_result {
    bool in_pieces; // list_in_pieces or list_in_parallel said true
    std::int64_t count;
    bool source_failed;
    bool listing_failed;
    int closed; // stream_close of the listing
    std::string listing;
    std::size_t read_at;
    int writes;
};

const char source_name[] = "PIECES.SRC";
const char date_text[] = "1-JAN-1980   0:00";

// The model's header, its line ends LF, as the listing's stream is given it.
std::string model_header() {
    std::string file = reference_listing("", source_name, date_text);
    file.resize(file.size() - 3); // the trailer's CR LF Ctrl-Z
    file.erase(std::remove(file.begin(), file.end(), '\r'), file.end());
    return file;
}

// Lists source as write_listing does, but on the path given with this many formatters: the model's
// header, the lines, the trailer, into a listing stream closed at the end.
run_result list_source(const std::string& source, const run_setup& setup, int formatters,
                       const listing_scan_path& path) {
    files = memory_files{};
    files.source = source;
    files.read_most = setup.read_most;
    files.fail_reads_at = setup.fail_reads_at;
    files.failing_write = setup.failing_write;
    files.write_most = setup.write_most;
    files.write_pause_ms = setup.write_pause_ms;
    files.read_pause_ms = setup.read_pause_ms;
    handle_ops saved = platform_handles;
    platform_handles = handle_ops{};
    platform_handles.open_read = memory_open;
    platform_handles.read = memory_read;
    platform_handles.write = memory_write;
    platform_handles.write_parts = setup.gathered ? memory_write_parts : nullptr;
    platform_handles.get_stamp = memory_stamp;
    platform_handles.close = memory_close;
    platform_handles.same_file = memory_same_file;
    run_result result{};
    text_stream* input = stream_open_read(source_name).stream;
    text_stream* listing = stream_open_write(4);
    if (input == nullptr || listing == nullptr) {
        ADD_FAILURE() << "no stream";
        platform_handles = saved;
        return result;
    }
    std::string header = model_header();
    stream_write(listing, header.data(), header.size());
    if (setup.ready_first) {
        std::size_t size = 0;
        (void)stream_text(input, stream_piece_max, &size);
    }
    if (setup.through_list_in_parallel) {
        result.in_pieces = list_in_parallel(input, listing, path, &result.count);
        if (!result.in_pieces) {
            result.count = path.list_lines(input, listing);
        }
    } else {
        result.in_pieces = list_in_pieces(input, listing, path, formatters, &result.count);
    }
    stream_write(listing, "\n\x1A", 2);
    result.source_failed = stream_failed(input);
    result.listing_failed = stream_failed(listing);
    result.closed = stream_close(listing);
    (void)stream_close(input);
    platform_handles = saved;
    result.listing = files.listing;
    result.read_at = files.read_at;
    result.writes = files.writes;
    return result;
}

// The bytes drawn from a small generator, the same on every run.
struct byte_source {
    std::uint32_t state = 12345;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
    // A byte of a line: mostly letters and blanks, and now and then a tab, a high or control
    // byte, a lone CR or a NUL; never an LF or a Ctrl-Z.
    char line_byte() {
        std::uint32_t pick = next() % 100;
        if (pick < 70) {
            return static_cast<char>('a' + next() % 26);
        }
        if (pick < 80) {
            return ' ';
        }
        if (pick < 88) {
            return '\t';
        }
        if (pick < 92) {
            return static_cast<char>(0x80 + next() % 128);
        }
        if (pick < 95) {
            const char controls[] = {'\x01', '\x07', '\x0b', '\x1b', '\x1f', '\x7f'};
            return controls[next() % sizeof controls];
        }
        if (pick < 97) {
            return '\r';
        }
        if (pick < 99) {
            return '\0';
        }
        return '~';
    }
    std::string line(std::size_t size) {
        std::string out;
        for (std::size_t n = 0; n < size; ++n) {
            out += line_byte();
        }
        return out;
    }
};

// Lines of every length from 0 to 1100 bytes, each once with LF and once with CR LF; in their
// midst a line longer than a whole piece; and at the end text without an LF.
const std::string& mixed_source() {
    static const std::string source = [] {
        byte_source bytes;
        std::string out;
        for (std::size_t size = 0; size <= 1100; ++size) {
            out += bytes.line(size) + "\n";
            out += bytes.line(size) + "\r\n";
            if (size == 550) {
                out += repeat("long\tline ", (piece_text * 3 / 2 + 7) / 10) + "\r\n";
            }
        }
        return out + bytes.line(700);
    }();
    return source;
}

// Lines whose listing takes many times their text, empty ones and tabs, for more than three
// pieces: each piece's lines take several of its rooms.
const std::string& dense_source() {
    static const std::string source = [] {
        const std::string lines[] = {"\n", "\t\n", repeat("\t", 64) + "\r\n", "\t\t\t\t\t\t\t\tx\n",
                                     "\r\n"};
        std::string out;
        for (std::size_t n = 0; out.size() < 3 * piece_text + 100; ++n) {
            out += lines[n % 5];
        }
        return out;
    }();
    return source;
}

// Lines of about one, two and three chunks, their CR LF about the chunk's limit, for more than
// three pieces.
const std::string& long_line_source() {
    static const std::string source = [] {
        const std::size_t sizes[] = {509, 510, 511, 512, 1020, 1021, 1022, 1023, 1533};
        std::string out;
        for (std::size_t n = 0; out.size() < 3 * piece_text + 100; ++n) {
            out += xs(sizes[n % 9]) + (n % 2 == 0 ? "\r\n" : "\n");
            out += xs(sizes[(n + 4) % 9]) + (n % 2 == 0 ? "\n" : "\r\n");
        }
        return out;
    }();
    return source;
}

// Lines of about a piece's text, each once with CR LF and once with LF, and tabs between them:
// each piece of a line cut where a chunk starts, and the line's end in every place about the
// next piece's start.
const std::string& piece_long_lines() {
    static const std::string source = [] {
        std::string out;
        for (std::size_t size = piece_text - 3; size <= piece_text + 3; ++size) {
            out += xs(size) + "\r\n" + "\t\n" + xs(size) + "\n";
        }
        return out;
    }();
    return source;
}

// Lines of 63 bytes and an LF, exactly two pieces: the text ends where a piece does.
const std::string& two_whole_pieces() {
    static const std::string source = repeat(xs(63) + "\n", 2 * piece_text / 64);
    return source;
}

// Short lines, of up to 100 bytes, the first of 17, for more than count pieces.
std::string short_lines(std::size_t count) {
    byte_source bytes;
    std::string out;
    for (std::size_t n = 0; out.size() < count * piece_text + 100; ++n) {
        out += bytes.line((n + 17) % 101) + (n % 3 == 0 ? "\r\n" : "\n");
    }
    return out;
}

// Short lines for more than twice as many pieces as the most rooms for lines.
const std::string& many_short_lines() {
    static const std::string source = short_lines(24);
    return source;
}

// Four pieces of short lines with a Ctrl-Z half-way through the third: nothing after it is
// text.
const std::string& ctrl_z_in_the_third_piece() {
    static const std::string source = [] {
        std::string out = short_lines(4);
        out[piece_text * 5 / 2] = '\x1a';
        return out;
    }();
    return source;
}

// A line that fills a piece but for its CR LF, read through the stream's buffer first, so that
// the piece's text is copied from it and ends with the CR: where the piece size is a multiple of
// 511, the piece must end a chunk before the CR, as the chunk that the CR ends takes its LF.
const std::string& cr_ending_the_first_piece() {
    static const std::string source = xs(piece_text - 1) + "\r\n" + repeat("short line\r\n", 400);
    return source;
}

const std::string& empty_source() {
    static const std::string source;
    return source;
}

const std::string& one_short_line() {
    static const std::string source = "abc";
    return source;
}

struct pieces_case {
    const char* name;
    const std::string& (*source)();
    run_setup setup;
};

void PrintTo(const pieces_case& row, std::ostream* out) {
    *out << row.name;
}

run_setup reads_of(std::size_t most) {
    run_setup setup;
    setup.read_most = most;
    return setup;
}

run_setup writes_of(bool gathered, std::size_t most) {
    run_setup setup;
    setup.gathered = gathered;
    setup.write_most = most;
    return setup;
}

run_setup ready_first(run_setup setup) {
    setup.ready_first = true;
    return setup;
}

run_setup slow(run_setup setup) {
    setup.write_pause_ms = 2;
    return setup;
}

// Slow reads too: the reader comes to each text only while its piece, whose lines take several
// rooms, may still be listed.
run_setup slow_reads(run_setup setup) {
    setup.read_pause_ms = 2;
    return setup;
}

run_setup reading(std::size_t most, run_setup setup) {
    setup.read_most = most;
    return setup;
}

const pieces_case pieces_cases[] = {
    {"mixed_whole_reads_and_writes", mixed_source, run_setup{}},
    {"mixed_reads_of_1000_gathered_writes", mixed_source, reading(1000, writes_of(true, 0))},
    {"mixed_text_made_ready_first_gathered_writes_of_1000", mixed_source,
     ready_first(writes_of(true, 1000))},
    {"mixed_reads_of_61_writes_of_777", mixed_source, reading(61, writes_of(false, 777))},
    {"dense_gathered_writes", dense_source, writes_of(true, 0)},
    {"dense_writes_of_61", dense_source, writes_of(false, 61)},
    {"dense_slow_writes", dense_source, slow(run_setup{})},
    {"dense_slow_reads_and_writes", dense_source, slow_reads(slow(run_setup{}))},
    {"short_lines_slow_gathered_writes", many_short_lines, slow(writes_of(true, 0))},
    {"long_lines_whole_reads", long_line_source, run_setup{}},
    {"long_lines_reads_of_61_gathered_writes_of_1000", long_line_source,
     reading(61, writes_of(true, 1000))},
    {"long_lines_text_made_ready_first", long_line_source, ready_first(run_setup{})},
    {"long_lines_reads_of_1_byte", long_line_source, reads_of(1)},
    {"lines_about_a_piece_long", piece_long_lines, run_setup{}},
    {"lines_about_a_piece_long_reads_of_1000", piece_long_lines, reads_of(1000)},
    {"text_ending_where_a_piece_ends", two_whole_pieces, run_setup{}},
    {"ctrl_z_in_the_third_piece", ctrl_z_in_the_third_piece, run_setup{}},
    {"ctrl_z_in_the_third_piece_reads_of_1000", ctrl_z_in_the_third_piece, reads_of(1000)},
    {"cr_ending_the_first_piece_made_ready_first", cr_ending_the_first_piece,
     ready_first(run_setup{})},
    {"empty", empty_source, run_setup{}},
    {"one_short_line_without_lf", one_short_line, ready_first(run_setup{})},
};

class pieces_table : public ::testing::TestWithParam<std::tuple<pieces_case, int>> {};

// The listing and the count are the model's, for any number of formatters, whatever the reads
// and the writes take at a time.
TEST_P(pieces_table, lists_as_the_model_does) {
    const pieces_case& row = std::get<0>(GetParam());
    const int formatters = std::get<1>(GetParam());
    const std::string& source = row.source();
    run_result run = list_source(source, row.setup, formatters, chosen_scan_path());
    ASSERT_TRUE(run.in_pieces);
    EXPECT_EQ(run.count, static_cast<std::int64_t>(reference_lines(source).size()));
    EXPECT_TRUE(same_listing(reference_listing(source, source_name, date_text), run.listing));
    EXPECT_FALSE(run.source_failed);
    EXPECT_FALSE(run.listing_failed);
    EXPECT_EQ(run.closed, 0);
}

INSTANTIATE_TEST_SUITE_P(parallel_listing, pieces_table,
                         ::testing::Combine(::testing::ValuesIn(pieces_cases),
                                            ::testing::Range(1, 5)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "_formatters";
                         });

// Each path this processor runs lists the same, not only the one the listing takes.
TEST(parallel_listing, every_path_lists_as_the_model_does) {
    const std::string& source = mixed_source();
    const std::string model = reference_listing(source, source_name, date_text);
    std::size_t count = 0;
    const listing_scan_path* const* paths = scan_paths(&count);
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE(paths[n]->name);
        run_result run = list_source(source, writes_of(true, 0), 3, *paths[n]);
        ASSERT_TRUE(run.in_pieces);
        EXPECT_EQ(run.count, static_cast<std::int64_t>(reference_lines(source).size()));
        EXPECT_TRUE(same_listing(model, run.listing));
    }
}

// ---------------------------------------------------------------------------------------------
// Failures.

// Short lines for 64 pieces: far more than the ring of pieces holds.
const std::string& many_pieces() {
    static const std::string source = short_lines(64);
    return source;
}

class failed_write_table : public ::testing::TestWithParam<std::tuple<int, bool, int>> {};

// A write that fails ends the run: no write is tried after it, what was written is the model's
// listing as far as it goes, the failure shows in the stream, and the source is not read on to
// its end.
TEST_P(failed_write_table, ends_the_writes_and_the_reading) {
    run_setup setup;
    setup.failing_write = std::get<0>(GetParam());
    setup.gathered = std::get<1>(GetParam());
    const int formatters = std::get<2>(GetParam());
    const std::string& source = many_pieces();
    run_result run = list_source(source, setup, formatters, chosen_scan_path());
    ASSERT_TRUE(run.in_pieces);
    EXPECT_TRUE(run.listing_failed);
    EXPECT_NE(run.closed, 0);
    EXPECT_EQ(run.writes, setup.failing_write);
    const std::string model = reference_listing(source, source_name, date_text);
    EXPECT_TRUE(same_listing(model.substr(0, run.listing.size()), run.listing));
    EXPECT_LT(run.listing.size(), model.size());
    EXPECT_LE(run.read_at, source.size() / 2);
    EXPECT_FALSE(run.source_failed);
}

INSTANTIATE_TEST_SUITE_P(parallel_listing, failed_write_table,
                         ::testing::Combine(::testing::Values(1, 2, 5), ::testing::Bool(),
                                            ::testing::Range(1, 5)),
                         [](const auto& row) {
                             return "call_" + std::to_string(std::get<0>(row.param)) +
                                    (std::get<1>(row.param) ? "_gathered_" : "_plain_") +
                                    std::to_string(std::get<2>(row.param)) + "_formatters";
                         });

// Where the reads fail: a few bytes into the line after the first LF from at on (at 0, at the
// first read; npos, before the source's last byte).
struct failed_read_case {
    const char* name;
    std::size_t at;
};

void PrintTo(const failed_read_case& row, std::ostream* out) {
    *out << row.name;
}

const failed_read_case failed_read_cases[] = {
    {"at_the_first_read", 0},
    {"in_the_first_line", 1},
    {"half_way_through_the_third_piece", piece_text * 5 / 2},
    {"past_seven_pieces", piece_text * 7 + 33},
    {"before_the_last_byte", std::string::npos},
};

// The source's bytes that are read before the reads fail, for the case.
std::size_t read_before_failure(const std::string& source, std::size_t at) {
    if (at <= 1) {
        return at;
    }
    if (at == std::string::npos) {
        return source.size() - 1;
    }
    return source.find('\n', at) + 4;
}

class failed_read_table : public ::testing::TestWithParam<std::tuple<failed_read_case, int>> {};

// A read that fails ends the text after its last LF read, as the stream's own reading does: the
// listing is the model's of the text up to there, and the failure shows in the source's stream.
TEST_P(failed_read_table, ends_the_text_after_its_last_lf_read) {
    const failed_read_case& row = std::get<0>(GetParam());
    const int formatters = std::get<1>(GetParam());
    const std::string source = short_lines(8);
    run_setup setup;
    setup.fail_reads_at = read_before_failure(source, row.at);
    run_result run = list_source(source, setup, formatters, chosen_scan_path());
    ASSERT_TRUE(run.in_pieces);
    EXPECT_TRUE(run.source_failed);
    EXPECT_FALSE(run.listing_failed);
    std::size_t last_lf =
        setup.fail_reads_at == 0 ? std::string::npos : source.rfind('\n', setup.fail_reads_at - 1);
    std::string read = last_lf == std::string::npos ? "" : source.substr(0, last_lf + 1);
    EXPECT_EQ(run.count, static_cast<std::int64_t>(reference_lines(read).size()));
    EXPECT_TRUE(same_listing(reference_listing(read, source_name, date_text), run.listing));
}

INSTANTIATE_TEST_SUITE_P(parallel_listing, failed_read_table,
                         ::testing::Combine(::testing::ValuesIn(failed_read_cases),
                                            ::testing::Range(1, 5)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "_formatters";
                         });

// ---------------------------------------------------------------------------------------------
// list_in_parallel: where it declines, it has taken no text, and list_lines lists it all.

run_setup in_parallel() {
    run_setup setup;
    setup.through_list_in_parallel = true;
    return setup;
}

TEST(list_in_parallel, declines_a_source_that_one_buffer_holds_and_takes_none_of_it) {
    const std::string source = repeat("a line\r\n", stream_buffer / 16);
    run_result run = list_source(source, in_parallel(), 0, chosen_scan_path());
    EXPECT_FALSE(run.in_pieces);
    EXPECT_EQ(run.count, static_cast<std::int64_t>(reference_lines(source).size()));
    EXPECT_TRUE(same_listing(reference_listing(source, source_name, date_text), run.listing));
}

// A longer source is listed in pieces where there is a processor to spare, and by list_lines
// where there is only one; the listing is the same.
TEST(list_in_parallel, lists_a_longer_source_in_pieces_where_there_are_processors) {
    const std::string source = short_lines(3 * std::max(stream_buffer, piece_text) / piece_text);
    run_result run = list_source(source, in_parallel(), 0, chosen_scan_path());
    EXPECT_EQ(run.in_pieces, processor_count() > 1);
    EXPECT_EQ(run.count, static_cast<std::int64_t>(reference_lines(source).size()));
    EXPECT_TRUE(same_listing(reference_listing(source, source_name, date_text), run.listing));
}

} // namespace

#endif
