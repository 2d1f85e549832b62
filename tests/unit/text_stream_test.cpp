// Text streams: CRs alone dropped, Ctrl-Z as the end, text across buffers, LF written as CR LF.
#include "io/text_stream.hpp"
#include "listing/listing_writer.hpp"
#include "platform/file_handle.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class text_stream_test : public temp_dir_test {};

constexpr std::size_t want = 511;

std::size_t size_ready(text_stream* stream) {
    std::size_t size = 0;
    (void)stream_text(stream, want, &size);
    return size;
}

// All the text the stream gives for the file's bytes, taken step bytes at a time (at most).
std::string text_of(const std::string& bytes, std::size_t step = want) {
    write_file("IN.TXT", bytes);
    text_stream* stream = stream_open_read("IN.TXT").stream;
    EXPECT_NE(stream, nullptr);
    std::string text;
    for (;;) {
        std::size_t size = 0;
        const char* at = stream_text(stream, want, &size);
        if (size < want) {
            // Fewer bytes than asked for only where the text ends.
            text.append(at, size);
            stream_take(stream, size);
            break;
        }
        std::size_t take = std::min(size, step);
        text.append(at, take);
        stream_take(stream, take);
    }
    EXPECT_EQ(size_ready(stream), 0u) << "the end stays the end";
    EXPECT_FALSE(stream_failed(stream));
    EXPECT_EQ(stream_close(stream), 0);
    return text;
}

std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST_F(text_stream_test, gives_the_text_as_it_stands) {
    EXPECT_EQ(text_of(""), "");
    EXPECT_EQ(text_of("a\nbc\n\nd"), "a\nbc\n\nd");
    EXPECT_EQ(text_of(std::string("\0\x01\x7f\xff\t", 5)), std::string("\0\x01\x7f\xff\t", 5));
}

// A CR before an LF may stay, for the reader to take with it; every other CR goes (and the
// CRs of text that holds one go all at once).
TEST_F(text_stream_test, keeps_a_cr_only_before_an_lf) {
    EXPECT_EQ(text_of("a\r\nb\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(text_of("a\r\nb\rc\r\n\r\r\r"), "a\nbc\n");
    EXPECT_EQ(text_of("\r\r\r"), "");
    EXPECT_EQ(text_of("x\r\r\n"), "x\n");
    EXPECT_EQ(text_of("\r\n\r"), "\n");
}

TEST_F(text_stream_test, ends_for_good_at_the_first_ctrl_z) {
    EXPECT_EQ(text_of("\x1a"
                      "abc\n"),
              "");
    EXPECT_EQ(text_of("ab\ncd\x1a"
                      "ef\n\x1a"
                      "gh"),
              "ab\ncd");
    EXPECT_EQ(text_of("ab\r\x1a\n"), "ab");
}

// CR LF pairs and the Ctrl-Z across the boundaries of the stream's own buffer, with the text
// taken in steps of every kind of size.
TEST_F(text_stream_test, reads_large_files_whole) {
    std::string dos_text;
    std::string text;
    for (int i = 0; text.size() < 1000000; ++i) {
        std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        dos_text += line + "\r\n";
        text += line + "\n";
    }
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{100}, want}) {
        std::string got = text_of(dos_text, step);
        EXPECT_TRUE(same_bytes(text, without_cr(got))) << "step " << step;
        for (std::size_t at = got.find('\r'); at != std::string::npos;
             at = got.find('\r', at + 1)) {
            ASSERT_EQ(got[at + 1], '\n') << "a CR alone at " << at;
        }
    }
    EXPECT_TRUE(same_bytes(text, without_cr(text_of(dos_text + "\x1a" + dos_text))));
}

TEST_F(text_stream_test, writes_each_lf_as_cr_lf) {
    text_stream* stream =
        stream_open_write(handle_open_in_place(no_directory, "OUT.TXT", 0666).handle);
    ASSERT_NE(stream, nullptr);
    stream_write(stream, "a\nb", 3);
    stream_write(stream, "\n\n", 2);
    stream_write(stream, "\r\x1a", 2);
    ASSERT_EQ(stream_close(stream), 0);
    EXPECT_TRUE(same_bytes("a\r\nb\r\n\r\n\r\x1a", read_file("OUT.TXT")));
}

TEST_F(text_stream_test, writes_large_output_whole_and_empties_an_old_file) {
    write_file("OUT.TXT", std::string(3000000, 'z'));
    text_stream* stream =
        stream_open_write(handle_open_in_place(no_directory, "OUT.TXT", 0666).handle);
    ASSERT_NE(stream, nullptr);
    std::string expected;
    std::string line(200, 'q');
    for (int i = 0; i < 5000; ++i) {
        stream_write(stream, (line + "\n").data(), line.size() + 1);
        expected += line + "\r\n";
    }
    ASSERT_EQ(stream_close(stream), 0);
    EXPECT_TRUE(same_bytes(expected, read_file("OUT.TXT")));
}

TEST_F(text_stream_test, opening_fails_for_a_missing_file_or_a_directory) {
    std::filesystem::create_directory("DIR");
    EXPECT_EQ(stream_open_read("NONE.TXT").stream, nullptr);
    EXPECT_EQ(stream_open_read("DIR").stream, nullptr);
    EXPECT_EQ(stream_open_write(handle_open_in_place(no_directory, "DIR", 0666).handle), nullptr);
    EXPECT_EQ(stream_open_write(handle_open_in_place(no_directory, "NODIR/OUT.TXT", 0666).handle),
              nullptr);
}

#if !defined(_WIN32)
TEST_F(text_stream_test, a_full_disk_shows_in_failed_and_close) {
    text_stream* stream =
        stream_open_write(handle_open_in_place(no_directory, "/dev/full", 0666).handle);
    ASSERT_NE(stream, nullptr);
    stream_write(stream, "abc\n", 4);
    EXPECT_NE(stream_close(stream), 0);
}

// Once the listing cannot be written, the rest of the source is not read for nothing.
TEST_F(text_stream_test, a_failed_write_ends_the_reading_of_the_source) {
    std::string source;
    for (int i = 0; i < 100000; ++i) {
        source += "a line of the source\n";
    }
    write_file("IN.TXT", source);
    text_stream* in = stream_open_read("IN.TXT").stream;
    text_stream* listing =
        stream_open_write(handle_open_in_place(no_directory, "/dev/full", 0666).handle);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(listing, nullptr);
    EXPECT_LT(write_listing(in, listing, "IN.TXT", "1-JAN-1980   0:00"), 100000);
    EXPECT_TRUE(stream_failed(listing));
    EXPECT_GT(size_ready(in), 0u) << "the source was read on";
    EXPECT_NE(stream_close(listing), 0);
    EXPECT_EQ(stream_close(in), 0);
}
#endif

// Write-back, asked of a stream on a table that only counts what is written: the offset and
// size of each range started, and how many bytes had been written when it was.
struct writeback_asked {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t written;
};
bool operator==(const writeback_asked& a, const writeback_asked& b) {
    return a.offset == b.offset && a.size == b.size && a.written == b.written;
}
void PrintTo(const writeback_asked& asked, std::ostream* out) {
    *out << "{" << asked.offset << ", " << asked.size << ", written " << asked.written << "}";
}

std::uint64_t bytes_written = 0;
bool handle_closed = false;
std::vector<writeback_asked> writebacks;

io_result count_write(int, const char*, std::size_t size) {
    bytes_written += size;
    return io_result{size, file_failure::none};
}

void note_writeback(int, std::uint64_t offset, std::uint64_t size) {
    EXPECT_FALSE(handle_closed) << "write-back asked of a closed handle";
    writebacks.push_back({offset, size, bytes_written});
}

file_failure note_close(int) {
    handle_closed = true;
    return file_failure::none;
}

// Writes size bytes with no LF, a mebibyte at a time, and closes the stream; with write-back
// asked for or not, on a system with the call (writeback) or without (null).
std::vector<writeback_asked> writebacks_for(std::uint64_t size, bool asked,
                                            void (*writeback)(int, std::uint64_t, std::uint64_t)) {
    handle_ops saved = platform_handles;
    platform_handles.write = count_write;
    platform_handles.close = note_close;
    platform_handles.start_writeback = writeback;
    bytes_written = 0;
    handle_closed = false;
    writebacks.clear();
    const std::string chunk(std::size_t{1} << 20, 'x');
    text_stream* stream = stream_open_write(7);
    EXPECT_NE(stream, nullptr);
    if (asked) {
        stream_start_writeback(stream);
    }
    for (std::uint64_t left = size; left > 0;) {
        std::size_t part = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        stream_write(stream, chunk.data(), part);
        left -= part;
    }
    EXPECT_EQ(stream_close(stream), 0);
    EXPECT_EQ(bytes_written, size);
    platform_handles = saved;
    return writebacks;
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// Each whole range of 8 MiB is started soon after it is written (less than a mebibyte later),
// and the rest before the close; every byte once, in order.
TEST(text_stream_writeback, starts_each_range_as_it_is_written_and_the_rest_before_the_close) {
    std::vector<writeback_asked> got = writebacks_for(20 * mib + 5, true, note_writeback);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].offset, i * 8 * mib);
        EXPECT_EQ(got[i].size, 8 * mib);
        EXPECT_GE(got[i].written, (i + 1) * 8 * mib);
        EXPECT_LT(got[i].written, (i + 1) * 8 * mib + mib);
    }
    EXPECT_EQ(got[2], (writeback_asked{16 * mib, 4 * mib + 5, 20 * mib + 5}));

    EXPECT_EQ(writebacks_for(5, true, note_writeback), (std::vector<writeback_asked>{{0, 5, 5}}));
    EXPECT_EQ(writebacks_for(0, true, note_writeback), std::vector<writeback_asked>{})
        << "nothing to write back";
    got = writebacks_for(16 * mib, true, note_writeback);
    ASSERT_EQ(got.size(), 2u) << "no empty rest";
    EXPECT_EQ(got[1].offset + got[1].size, 16 * mib);
}

TEST(text_stream_writeback, is_started_only_where_asked_for_and_the_system_can) {
    EXPECT_EQ(writebacks_for(20 * mib, false, note_writeback), std::vector<writeback_asked>{});
    EXPECT_EQ(writebacks_for(20 * mib, true, nullptr), std::vector<writeback_asked>{});
}

// The listing stream over handle calls that note each write and the disk space reserved.
struct stream_calls {
    std::string bytes;
    int writes = 0;
    std::vector<std::uint64_t> reserved; // the end of each range reserved
    std::vector<std::uint64_t> trimmed;
    bool failing = false; // every write after the first fails
} calls;

io_result record_write(int, const char* bytes, std::size_t size) {
    if (calls.failing && ++calls.writes >= 2) {
        return io_result{0, file_failure::disk_full};
    }
    calls.bytes.append(bytes, size);
    return io_result{size, file_failure::none};
}

bool record_reserve(int, std::uint64_t offset, std::uint64_t size) {
    calls.reserved.push_back(offset + size);
    return true;
}

file_failure record_trim(int, std::uint64_t size) {
    calls.trimmed.push_back(size);
    return file_failure::none;
}

file_failure closed(int) {
    return file_failure::none;
}

// Writes text, which holds no LF, to a stream that reserves its space ahead, and closes it: its
// close's result.
int write_reserving(const std::string& text, bool failing) {
    calls = stream_calls{};
    calls.failing = failing;
    handle_ops saved = platform_handles;
    platform_handles.write = record_write;
    platform_handles.close = closed;
    platform_handles.reserve = record_reserve;
    platform_handles.trim = record_trim;
    platform_handles.start_writeback = nullptr;
    text_stream* stream = stream_open_write(7);
    EXPECT_NE(stream, nullptr);
    stream_reserve_ahead(stream);
    for (std::size_t at = 0; at < text.size(); at += 1000) {
        stream_write(stream, text.data() + at, std::min<std::size_t>(1000, text.size() - at));
    }
    int result = stream_close(stream);
    platform_handles = saved;
    return result;
}

// As the streams' buffers are in this build.
#if defined(VORLIST_STREAM_BUFFER)
constexpr std::size_t stream_buffer = VORLIST_STREAM_BUFFER;
#else
constexpr std::size_t stream_buffer = std::size_t{192} * 1024;
#endif

// A listing within the first 8 MiB, of one buffer or of several, is written with no space
// reserved and none given back: a small source makes no call it need not make.
TEST(text_stream_reserve, a_listing_of_the_first_range_reserves_nothing) {
    for (std::size_t size : {stream_buffer / 2, 3 * stream_buffer, std::size_t{8} << 20}) {
        const std::string text(size, 'x');
        EXPECT_EQ(write_reserving(text, false), 0);
        EXPECT_TRUE(calls.bytes == text) << calls.bytes.size() << " bytes written";
        EXPECT_TRUE(calls.reserved.empty()) << size;
        EXPECT_TRUE(calls.trimmed.empty()) << size;
    }
}

// A longer one reserves its space 8 MiB at a time ahead of its writes from the second range
// on, and gives back what is left over at the close.
TEST(text_stream_reserve, a_longer_listing_reserves_ahead_and_gives_the_rest_back) {
    const std::string text(static_cast<std::size_t>(17 * mib + 123), 'y');
    EXPECT_EQ(write_reserving(text, false), 0);
    EXPECT_TRUE(calls.bytes == text) << calls.bytes.size() << " bytes written";
    EXPECT_EQ(calls.reserved, (std::vector<std::uint64_t>{16 * mib, 24 * mib}));
    EXPECT_EQ(calls.trimmed, (std::vector<std::uint64_t>{17 * mib + 123}));
}

// A failed write fails the close, and nothing is written after it.
TEST(text_stream_reserve, a_failed_write_fails_the_close_and_ends_the_writes) {
    const std::string text(static_cast<std::size_t>(2 * mib), 'z');
    EXPECT_NE(write_reserving(text, true), 0);
    EXPECT_EQ(calls.writes, 2);
    EXPECT_GT(calls.bytes.size(), 0u);
    EXPECT_LT(calls.bytes.size(), text.size());
}

} // namespace
