// A file's bytes written by a thread of their own, from a small ring of buffers.
#include "io/write_behind.hpp"

#include "platform/thread.hpp"

#include <atomic>
#include <cstdlib>

namespace {

struct piece {
    char* buffer;
    std::size_t size;
};

} // namespace

struct write_behind {
    behind_write write;
    void* context;
    wait_lock* lock;
    worker* thread;
    // Set by the thread at a failed write, read at any time by the one that hands it buffers.
    std::atomic<bool> failed;
    // Held under the lock: the pieces handed and not yet written, oldest first (a buffer is in
    // at most one of them, so the ring never holds more), the buffers written and free again,
    // and whether all is handed.
    piece handed[behind_ring];
    std::size_t first_handed;
    std::size_t handed_count;
    char* free_buffers[behind_ring];
    std::size_t free_count;
    bool finishing;
    // The buffers of its own, freed at the end.
    char* own[behind_ring - 1];
};

namespace {

// The thread: each piece written in turn, and its buffer given back, until all is handed and
// written. After a failed write, the pieces are only given back, so that the thread handing
// them never waits in vain.
void write_pieces(void* arg) {
    auto* writer = static_cast<write_behind*>(arg);
    lock_take(writer->lock);
    for (;;) {
        while (writer->handed_count == 0 && !writer->finishing) {
            lock_wait(writer->lock, 0);
        }
        if (writer->handed_count == 0) {
            break;
        }
        piece next = writer->handed[writer->first_handed];
        lock_give(writer->lock);
        if (!writer->failed.load(std::memory_order_relaxed) &&
            !writer->write(writer->context, next.buffer, next.size)) {
            writer->failed.store(true, std::memory_order_release);
        }
        lock_take(writer->lock);
        writer->first_handed = (writer->first_handed + 1) % behind_ring;
        --writer->handed_count;
        writer->free_buffers[writer->free_count++] = next.buffer;
        lock_wake(writer->lock, 0);
    }
    lock_give(writer->lock);
}

void free_writer(write_behind* writer) {
    for (char* buffer : writer->own) {
        std::free(buffer);
    }
    if (writer->lock != nullptr) {
        lock_free(writer->lock);
    }
    std::free(writer);
}

} // namespace

write_behind* write_behind_start(behind_write write, void* context, std::size_t buffer_size) {
    // Zeroed: no thread, no lock, nothing handed, nothing failed.
    auto* writer = static_cast<write_behind*>(std::calloc(1, sizeof(write_behind)));
    if (writer == nullptr) {
        return nullptr;
    }
    writer->write = write;
    writer->context = context;
    writer->lock = lock_make();
    bool ready = writer->lock != nullptr;
    for (char*& buffer : writer->own) {
        buffer = static_cast<char*>(std::calloc(1, buffer_size));
        ready = ready && buffer != nullptr;
        writer->free_buffers[writer->free_count++] = buffer;
    }
    if (ready) {
        writer->thread = worker_start(write_pieces, writer);
    }
    if (writer->thread == nullptr) {
        free_writer(writer);
        return nullptr;
    }
    return writer;
}

char* write_behind_hand(write_behind* writer, char* buffer, std::size_t size) {
    lock_take(writer->lock);
    writer->handed[(writer->first_handed + writer->handed_count) % behind_ring] = {buffer, size};
    ++writer->handed_count;
    lock_wake(writer->lock, 0);
    while (writer->free_count == 0) {
        lock_wait(writer->lock, 0);
    }
    char* next = writer->free_buffers[--writer->free_count];
    lock_give(writer->lock);
    return next;
}

bool write_behind_failed(const write_behind* writer) {
    return writer->failed.load(std::memory_order_acquire);
}

int write_behind_finish(write_behind* writer) {
    lock_take(writer->lock);
    writer->finishing = true;
    lock_wake(writer->lock, 0);
    lock_give(writer->lock);
    worker_join(writer->thread);
    bool failed = writer->failed.load(std::memory_order_relaxed);
    free_writer(writer);
    return failed ? 1 : 0;
}
