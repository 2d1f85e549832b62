// A file's bytes written by a thread of their own, from a small ring of buffers, while the
// thread that makes them goes on making more: the listing is formatted while the system takes
// what is made already. The systems without threads (DOS), and a build without them
// (VORLIST_THREADS=OFF), have a write_behind_start that never starts one, and write as they go.
#pragma once

#include <cstddef>

struct write_behind;

/// How the thread writes a buffer: true, or false when the write failed, after which no more
/// is written.
using behind_write = bool (*)(void* context, const char* bytes, std::size_t size);

/// The most buffers in the ring, the caller's first one among them.
constexpr std::size_t behind_ring = 4;

#if defined(VORLIST_THREADS)

/// Starts a thread that writes each buffer handed to it by write(context, ...), in the order
/// handed, with behind_ring - 1 buffers of buffer_size bytes of its own besides the caller's
/// first: the writer, or null where no thread or buffer could be had (the caller then writes
/// as it goes).
[[nodiscard]] write_behind* write_behind_start(behind_write write, void* context,
                                               std::size_t buffer_size);

/// Hands buffer[0, size) to the thread to be written, and gives a buffer to go on with, free
/// once written, waiting for one if need be.
[[nodiscard]] char* write_behind_hand(write_behind* writer, char* buffer, std::size_t size);

/// Tells whether a write has failed, at once, without waiting for what is handed.
[[nodiscard]] bool write_behind_failed(const write_behind* writer);

/// Waits until every buffer handed is written, ends the thread and frees the writer and its
/// buffers (the caller's first one excepted): 0, or nonzero when a write failed.
[[nodiscard]] int write_behind_finish(write_behind* writer);

#else

// Inline, so that the code that would use a writer goes from a build that has none.
inline write_behind* write_behind_start(behind_write, void*, std::size_t) {
    return nullptr;
}
inline char* write_behind_hand(write_behind*, char* buffer, std::size_t) {
    return buffer;
}
inline bool write_behind_failed(const write_behind*) {
    return false;
}
inline int write_behind_finish(write_behind*) {
    return 0;
}

#endif
