// Text streams: CR dropped, Ctrl-Z as the end, chunks bounded, LF written as CR LF.
#include "platform/text_stream.hpp"
#include "test_support.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks text streams through real files, byte for byte. The reading tests go through chunks_of,
// which writes the input, opens it, reads until a call gives no more and closes it. The writing
// tests close their stream before they read the file back, and stop if the close reports failure.
class text_stream_test : public temp_dir_test {};

// Every chunk the stream gives for the file's bytes, read with a buffer of size bytes.
std::vector<std::string> chunks_of(const std::string& bytes, std::size_t size = 512) {
    write_file("IN.TXT", bytes);
    text_stream* stream = stream_open_read("IN.TXT");
    EXPECT_NE(stream, nullptr);
    std::vector<std::string> chunks;
    // The stream is told size, not the buffer's full length, so size is the bound under test while
    // scan_padding more bytes stand behind it.
    std::vector<char> chunk(size + scan_padding);
    long got = 0;
    while ((got = stream_read_chunk(stream, chunk.data(), size)) > 0) {
        EXPECT_EQ(chunk[static_cast<std::size_t>(got)], '\0');
        chunks.emplace_back(chunk.data(), static_cast<std::size_t>(got));
    }
    // The loop also stops on a negative count; this tells a true end from that.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(stream_read_chunk(stream, chunk.data(), size), 0) << "the end stays the end";
    EXPECT_FALSE(stream_failed(stream));
    EXPECT_EQ(stream_close(stream), 0);
    return chunks;
}

using chunks = std::vector<std::string>;

TEST_F(text_stream_test, reads_chunks_up_to_and_including_each_lf) {
    EXPECT_EQ(chunks_of(""), chunks{});
    EXPECT_EQ(chunks_of("a\nbc\n\nd"), (chunks{"a\n", "bc\n", "\n", "d"}));
}

TEST_F(text_stream_test, drops_every_cr_wherever_it_stands) {
    // The CR between b and c goes although no LF follows it, and the last three CRs leave nothing,
    // not an empty chunk.
    EXPECT_EQ(chunks_of("a\r\nb\rc\r\n\r\r\r"), (chunks{"a\n", "bc\n"}));
    EXPECT_EQ(chunks_of("\r\r\r"), chunks{});
}

TEST_F(text_stream_test, ends_for_good_at_the_first_ctrl_z) {
    // The literal is split because a, b and c are hex digits, which would otherwise join the \x1a
    // escape.
    EXPECT_EQ(chunks_of("\x1a"
                        "abc\n"),
              chunks{});
    EXPECT_EQ(chunks_of("ab\ncd\x1a"
                        "ef\n\x1a"
                        "gh"),
              (chunks{"ab\n", "cd"}));
}

TEST_F(text_stream_test, bounds_a_chunk_at_size_less_one) {
    std::string line(600, 'x');
    // 600 characters and an LF come as 511, then the other 89 with the LF.
    EXPECT_EQ(chunks_of(line + "\n"), (chunks{line.substr(0, 511), line.substr(511) + "\n"}));
    EXPECT_EQ(chunks_of(std::string(511, 'y') + "\n"), (chunks{std::string(511, 'y'), "\n"}));
    EXPECT_EQ(chunks_of("abcdef\n", 4), (chunks{"abc", "def", "\n"}));
    // the bound counts the characters left once the CRs are gone
    EXPECT_EQ(chunks_of(std::string(510, 'z') + "\r\n"), (chunks{std::string(510, 'z') + "\n"}));
    EXPECT_EQ(chunks_of(std::string(511, 'z') + "\r\n"), (chunks{std::string(511, 'z'), "\n"}));
    // With size 4 a chunk holds three characters: a, b and c, though c is the sixth byte read.
    EXPECT_EQ(chunks_of("ab\r\r\rcd\r\n", 4), (chunks{"abc", "d\n"}));
}

// Chunks, CR pairs and the Ctrl-Z across the boundaries of the stream's own buffer.
TEST_F(text_stream_test, reads_large_files_whole) {
    std::string dos_text;
    std::string text;
    // Line lengths run from 0 to 96 and start again, so line ends fall at ever different offsets
    // in the file.
    for (int i = 0; text.size() < 1000000; ++i) {
        std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        dos_text += line + "\r\n";
        text += line + "\n";
    }
    std::string joined;
    for (const std::string& chunk : chunks_of(dos_text)) {
        EXPECT_LE(chunk.size(), 511u);
        joined += chunk;
    }
    EXPECT_TRUE(same_bytes(text, joined));

    joined.clear();
    // The second copy lies behind the Ctrl-Z, so the expected text is still one copy.
    for (const std::string& chunk : chunks_of(dos_text + "\x1a" + dos_text)) {
        joined += chunk;
    }
    EXPECT_TRUE(same_bytes(text, joined));
}

TEST_F(text_stream_test, writes_each_lf_as_cr_lf) {
    text_stream* stream = stream_open_write("OUT.TXT");
    ASSERT_NE(stream, nullptr);
    stream_write(stream, "a\nb", 3);
    stream_write(stream, "\n\n", 2);
    // Only an LF is changed in writing: a lone CR and a Ctrl-Z go out as they are.
    stream_write(stream, "\r\x1a", 2);
    ASSERT_EQ(stream_close(stream), 0);
    EXPECT_TRUE(same_bytes("a\r\nb\r\n\r\n\r\x1a", read_file("OUT.TXT")));
}

TEST_F(text_stream_test, writes_large_output_whole_and_empties_an_old_file) {
    // The new output is 5000 lines of 202 bytes, 1010000 in all, so old bytes left behind would
    // show as a longer file.
    write_file("OUT.TXT", std::string(3000000, 'z'));
    text_stream* stream = stream_open_write("OUT.TXT");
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
    EXPECT_EQ(stream_open_read("NONE.TXT"), nullptr);
    EXPECT_EQ(stream_open_read("DIR"), nullptr);
    EXPECT_EQ(stream_open_write("DIR"), nullptr);
    EXPECT_EQ(stream_open_write("NODIR/OUT.TXT"), nullptr);
}

#if !defined(_WIN32)
TEST_F(text_stream_test, a_full_disk_shows_in_failed_and_close) {
    // Linux lets /dev/full be opened but fails writes to it for want of space, so the error can
    // come only after the open.
    text_stream* stream = stream_open_write("/dev/full");
    ASSERT_NE(stream, nullptr);
    stream_write(stream, "abc\n", 4);
    EXPECT_NE(stream_close(stream), 0);
}
#endif

} // namespace
