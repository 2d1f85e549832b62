// The listing written behind its formatting: every buffer written once, in order, by a thread
// other than the one that hands them; a failed write seen at once and no more written after
// it; and a stream that starts the thread only once its first buffer is full.
#include "io/text_stream.hpp"
#include "io/write_behind.hpp"
#include "platform/file_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the writing side saw: the bytes, each write's thread, and the write that fails (0 for
// none).
struct written {
    std::mutex lock;
    std::string bytes;
    std::vector<std::thread::id> threads;
    std::size_t fail_at = 0;
};

bool note_write(void* context, const char* bytes, std::size_t size) {
    auto* out = static_cast<written*>(context);
    std::lock_guard<std::mutex> hold(out->lock);
    out->threads.push_back(std::this_thread::get_id());
    if (out->threads.size() == out->fail_at) {
        return false;
    }
    out->bytes.append(bytes, size);
    return true;
}

constexpr std::size_t buffer_size = 64;

// Hands count buffers, the n-th holding n % 26 + 1 bytes of the letter 'a' + n % 26, and gives
// what was handed.
std::string hand_buffers(write_behind* writer, char* first, int count) {
    std::string handed;
    char* buffer = first;
    for (int n = 0; n < count; ++n) {
        std::size_t size = static_cast<std::size_t>(n % 26 + 1);
        std::string piece(size, static_cast<char>('a' + n % 26));
        piece.copy(buffer, size);
        handed += piece;
        buffer = write_behind_hand(writer, buffer, size);
    }
    return handed;
}

#if VORLIST_THREADS_BUILT

TEST(write_behind, writes_every_buffer_once_in_order_from_a_thread_of_its_own) {
    written out;
    char first[buffer_size];
    write_behind* writer = write_behind_start(note_write, &out, buffer_size);
    ASSERT_NE(writer, nullptr);
    // Many times round the ring, so that the handing side waits for buffers written.
    std::string handed = hand_buffers(writer, first, 200);
    EXPECT_FALSE(write_behind_failed(writer));
    EXPECT_EQ(write_behind_finish(writer), 0);
    EXPECT_EQ(out.bytes, handed);
    ASSERT_EQ(out.threads.size(), 200u);
    for (std::thread::id each : out.threads) {
        EXPECT_NE(each, std::this_thread::get_id());
    }
}

TEST(write_behind, after_a_failed_write_writes_nothing_more_and_never_holds_up_the_hand) {
    written out;
    out.fail_at = 3;
    char first[buffer_size];
    write_behind* writer = write_behind_start(note_write, &out, buffer_size);
    ASSERT_NE(writer, nullptr);
    std::string handed = hand_buffers(writer, first, 40);
    // The buffers handed after the third came back only once it had been tried.
    EXPECT_TRUE(write_behind_failed(writer));
    EXPECT_NE(write_behind_finish(writer), 0);
    EXPECT_EQ(out.bytes, handed.substr(0, 1 + 2));
    EXPECT_EQ(out.threads.size(), 3u);
}

TEST(write_behind, nothing_handed_is_nothing_written) {
    written out;
    write_behind* writer = write_behind_start(note_write, &out, buffer_size);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(write_behind_finish(writer), 0);
    EXPECT_TRUE(out.threads.empty());
}

#else

TEST(write_behind, a_build_without_threads_starts_none) {
    written out;
    EXPECT_EQ(write_behind_start(note_write, &out, buffer_size), nullptr);
}

#endif

// The listing stream, over handle calls that note each write's thread and the room asked for.
struct stream_calls {
    std::string bytes;
    std::vector<std::thread::id> threads;
    std::vector<std::uint64_t> reserved; // the end of each range asked for
    std::vector<std::uint64_t> trimmed;
    bool failing = false;
} calls;

io_result record_write(int, const char* bytes, std::size_t size) {
    calls.threads.push_back(std::this_thread::get_id());
    if (calls.failing && calls.threads.size() >= 2) {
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

// Writes text, which holds no LF, to a listing stream that asks for room ahead, and closes it:
// its close's result.
int write_through_stream(const std::string& text, bool failing) {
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
    stream_reserve_room(stream);
    for (std::size_t at = 0; at < text.size(); at += 1000) {
        stream_write(stream, text.data() + at, std::min<std::size_t>(1000, text.size() - at));
    }
    int result = stream_close(stream);
    platform_handles = saved;
    return result;
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// As the streams' buffers are in this build.
#if defined(VORLIST_STREAM_BUFFER)
constexpr std::size_t stream_buffer = VORLIST_STREAM_BUFFER;
#else
constexpr std::size_t stream_buffer = std::size_t{192} * 1024;
#endif

// A listing that one buffer holds is written at the close, by the thread that made it, with no
// room asked for: a small source starts no thread and makes no call it need not make.
TEST(listing_stream, a_listing_of_one_buffer_starts_no_thread_and_asks_no_room) {
    const std::string text(stream_buffer / 2, 'x');
    EXPECT_EQ(write_through_stream(text, false), 0);
    EXPECT_EQ(calls.bytes, text);
    ASSERT_EQ(calls.threads.size(), 1u);
    EXPECT_EQ(calls.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(calls.reserved.empty());
    EXPECT_TRUE(calls.trimmed.empty());
}

// A longer one asks for its room 8 MiB at a time ahead of its writes, and gives back what is
// left over at the close; where there are threads, another thread writes it.
TEST(listing_stream, a_longer_listing_asks_room_ahead_and_gives_the_rest_back) {
    const std::string text(static_cast<std::size_t>(9 * mib + 123), 'y');
    EXPECT_EQ(write_through_stream(text, false), 0);
    EXPECT_TRUE(calls.bytes == text) << calls.bytes.size() << " bytes written";
    EXPECT_EQ(calls.reserved, (std::vector<std::uint64_t>{8 * mib, 16 * mib}));
    EXPECT_EQ(calls.trimmed, (std::vector<std::uint64_t>{9 * mib + 123}));
    for (std::thread::id each : calls.threads) {
        EXPECT_EQ(each != std::this_thread::get_id(), VORLIST_THREADS_BUILT != 0);
    }
}

// A failed write, in whichever thread, fails the close, and nothing is written after it.
TEST(listing_stream, a_failed_write_fails_the_close_and_ends_the_writes) {
    const std::string text(static_cast<std::size_t>(2 * mib), 'z');
    EXPECT_NE(write_through_stream(text, true), 0);
    EXPECT_EQ(calls.threads.size(), 2u);
    EXPECT_GT(calls.bytes.size(), 0u);
    EXPECT_LT(calls.bytes.size(), text.size());
}

} // namespace
