// The listing's lines made by several threads at once, in pieces of the source's text.
//
// The main thread reads the source into a ring of slots, a piece of text in each, cut where a
// chunk starts, and counts each piece's chunks, so that the next piece's first line number is
// known. The formatters take the pieces in turn and list each into the slot's own buffer for
// lines. Whichever formatter finds the lines next in order ready writes them, and those of the
// pieces after them that are ready too, and frees their slots. One lock guards what the threads
// tell each other; the text and the lines are touched by one thread at a time, handed over
// under the lock.
#include "listing/parallel_listing.hpp"

#include "listing/listing_writer.hpp"
#include "platform/thread.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The text of a piece: large enough that the threads hand each other little, small enough that
// the ring stays in the processors' caches. A build may set a tiny one, so that the fuzzers'
// short inputs cross every edge of a piece.
#if defined(VORLIST_PIECE_TEXT)
constexpr std::size_t piece_text = VORLIST_PIECE_TEXT;
#else
constexpr std::size_t piece_text = std::size_t{128} * 1024;
#endif
static_assert(piece_text > chunk_max, "a piece holds a whole chunk, and a CR after it");
// The room for a piece's lines: what a source's text mostly takes in the listing. A piece that
// takes more is written out a room at a time.
constexpr std::size_t lines_room = piece_text + piece_text / 2 + list_piece_room;

// The most formatters, whatever the processors: beyond them the reads and writes are what the
// run waits for.
#if defined(VORLIST_FORMATTERS_MOST)
constexpr int formatters_most = VORLIST_FORMATTERS_MOST;
#else
constexpr int formatters_most = 4;
#endif
// Slots: one for each formatter, one being read and one being written: one more took the
// memory of a source whose lines take eight times its bytes to the edge of 4 MiB.
constexpr int slots_most = formatters_most + 2;

// The most pieces whose lines one write takes.
constexpr std::size_t gather_most = 8;
// The writes end where the listing's file reaches a multiple of this, but for the last and the
// small ones: the system's file cache takes such writes in whole pages, and large ones.
constexpr std::uint64_t write_align = std::uint64_t{64} * 1024;

// The conditions that each kind of thread waits on.
constexpr int reader_waits = 0; // a free slot
constexpr int piece_waits = 1;  // a piece to list, or the end of the text
constexpr int slot_waits = 2;   // its piece's lines written

struct slot {
    char* text;           // piece_text bytes and the scans' padding
    char* lines;          // lines_room bytes
    std::size_t size;     // the piece's text
    std::uint64_t chunks; // the piece's chunks
    std::uint64_t first;  // its first line's number
    // Under the lock.
    std::size_t lines_made;    // lines made and not yet written, in bytes
    std::size_t lines_written; // of them, those written already
    bool last_lines;           // those are the piece's last
};

struct pieces {
    const listing_scan_path* path;
    text_stream* listing;
    wait_lock* lock;
    int slot_count;
    slot slots[slots_most];
    // Under the lock: the pieces handed to the formatters, taken by them and written, whether
    // the reading is done, and the chunks of the pieces written.
    std::uint64_t handed;
    std::uint64_t taken;
    std::uint64_t written;
    bool reading_done;
    bool writing;     // a formatter is writing lines
    bool last_write;  // every thread but the main one has ended: all that is left goes out
    std::uint64_t at; // where the next write goes in the listing's file
    std::uint64_t chunks_written;
    // Set by the thread that writes when a write fails, read by the main thread at any time.
    std::atomic<bool> write_failed;
    worker* formatters[formatters_most];
};

// The pieces in the ring at which the reader, once it is full, goes on.
std::uint64_t refill_at(const pieces* work) {
    return static_cast<std::uint64_t>(work->slot_count / 2);
}

slot& slot_of(pieces* work, std::uint64_t piece) {
    return work->slots[piece % static_cast<std::uint64_t>(work->slot_count)];
}

// The threads to wake once the lock is given up: woken while it is held, a thread would wake
// only to wait for the lock.
struct wakes {
    bool reader;     // a slot is free
    bool formatters; // lines are written
};

// Wakes the threads due, with the lock given up.
void wake_due(pieces* work, wakes* due) {
    if (due->reader) {
        lock_wake_one(work->lock, reader_waits);
    }
    if (due->formatters) {
        lock_wake(work->lock, slot_waits);
    }
    *due = wakes{};
}

// Under the lock, where no other thread is writing: writes the lines made, in the pieces' order,
// until the next piece's are not ready, freeing each slot after its last lines. The lines of
// the pieces ready one after the other go in one write: the system takes one large write for
// far less than several small ones. The lock is given up while each write runs; the other
// threads meanwhile hand lines, which this one then writes too. After a failed write the lines
// are only taken, so that no thread waits for them in vain.
void write_ready(pieces* work, wakes* due) {
    if (work->writing) {
        return;
    }
    work->writing = true;
    for (;;) {
        std::array<write_part, gather_most> parts{};
        std::size_t count = 0;
        bool partial = false;
        std::uint64_t size = 0;
        for (std::uint64_t piece = work->written;
             piece < work->handed && count < parts.size() && !partial; ++piece) {
            const slot& next = slot_of(work, piece);
            if (next.lines_made == 0) {
                break;
            }
            parts[count++] =
                write_part{next.lines + next.lines_written, next.lines_made - next.lines_written};
            size += next.lines_made - next.lines_written;
            partial = !next.last_lines;
        }
        if (count == 0) {
            break;
        }
        // Cut at the last multiple of write_align that the lines pass: the rest goes with the
        // next write, at once, with the lines of the pieces made meanwhile, if any, so that no
        // lines ready are ever left waiting. A formatter's full room (it waits for it), a write
        // that passes no multiple and the last write take all.
        std::uint64_t end = work->at + size;
        std::uint64_t cut = end - end % write_align;
        if (!work->last_write && !partial && cut > work->at &&
            !work->write_failed.load(std::memory_order_relaxed)) {
            std::uint64_t left = end - cut;
            while (left >= parts[count - 1].size) {
                left -= parts[count - 1].size;
                --count;
            }
            parts[count - 1].size -= static_cast<std::size_t>(left);
            size = cut - work->at;
        }
        lock_give(work->lock);
        wake_due(work, due);
        if (!work->write_failed.load(std::memory_order_relaxed) &&
            !stream_write_through(work->listing, parts.data(), count)) {
            work->write_failed.store(true, std::memory_order_release);
        }
        lock_take(work->lock);
        work->at += size;
        for (std::size_t n = 0; n < count; ++n) {
            slot& piece = slot_of(work, work->written);
            piece.lines_written += parts[n].size;
            if (piece.lines_written < piece.lines_made) {
                break; // the rest of its lines goes with the next write
            }
            piece.lines_made = 0;
            piece.lines_written = 0;
            if (!piece.last_lines) {
                // Its formatter waits to make more in the same room.
                due->formatters = true;
                break;
            }
            work->chunks_written += piece.chunks;
            ++work->written;
            // The reader, once the ring is full, waits for half of it to be free, and is woken
            // once then: it reads on for longer, and is woken less often.
            if (work->handed - work->written == refill_at(work)) {
                due->reader = true;
            }
        }
    }
    work->writing = false;
}

// Under the lock: waits until the thread that writes has taken the lines made in the slot.
void wait_until_written(pieces* work, const slot* piece) {
    while (piece->lines_made != 0) {
        lock_wait(work->lock, slot_waits);
    }
}

// Lists the piece in the slot from its first number on, writing the lines, or leaving them to
// the thread that writes, each time the room for them is full, and waiting until they are
// written: returns, with the lock held and the threads to wake in *due, once its last lines
// are made.
void list_slot(pieces* work, slot* piece, std::uint64_t first, wakes* due) {
    std::size_t taken = 0;
    for (;;) {
        piece_lines made = work->path->list_piece(piece->text + taken, piece->size - taken, first,
                                                  piece->lines, lines_room);
        taken += made.taken;
        first += made.lines;
        lock_take(work->lock);
        // Once its last lines are written, the slot may be another piece's at once.
        const bool last = taken == piece->size;
        piece->lines_made = made.put;
        piece->last_lines = last;
        write_ready(work, due);
        if (last) {
            return;
        }
        if (piece->lines_made != 0) {
            wake_due(work, due);
            wait_until_written(work, piece);
        }
        lock_give(work->lock);
        wake_due(work, due);
    }
}

// A formatter: the pieces in turn, listed, until the text has ended.
void format_pieces(void* arg) {
    auto* work = static_cast<pieces*>(arg);
    wakes due{};
    lock_take(work->lock);
    for (;;) {
        if (work->taken == work->handed && !work->reading_done) {
            wake_due(work, &due);
            while (work->taken == work->handed && !work->reading_done) {
                lock_wait(work->lock, piece_waits);
            }
        }
        if (work->taken == work->handed) {
            break;
        }
        slot* piece = &slot_of(work, work->taken++);
        std::uint64_t first = piece->first;
        lock_give(work->lock);
        wake_due(work, &due);
        list_slot(work, piece, first, &due);
    }
    lock_give(work->lock);
    wake_due(work, &due);
}

// Where the piece in text[0, size), a full slot of text that starts where a chunk starts, ends:
// after its last LF, or, in a line longer than the slot, after its last whole chunk. Such a line
// holds no CR in the slot but, maybe, one as its last byte, whose LF is still to come: a read
// keeps a CR only before an LF, and the slot may end between the two where its text was copied
// from the stream's buffer. Its chunks are chunk_max bytes each; the one that such a CR ends
// takes the LF too, so the piece ends a chunk before it.
std::size_t piece_end(const char* text, std::size_t size) {
    // The last LF, looked for a stretch at a time from the end: most lines are short, and a
    // long one is passed over quickly.
    constexpr std::size_t stretch = 256;
    for (std::size_t end = size; end > 0;) {
        std::size_t begin = end > stretch ? end - stretch : 0;
        const char* last = nullptr;
        for (const char* at = text + begin;; ++at) {
            at = static_cast<const char*>(
                std::memchr(at, '\n', static_cast<std::size_t>(text + end - at)));
            if (at == nullptr) {
                break;
            }
            last = at;
        }
        if (last != nullptr) {
            return static_cast<std::size_t>(last - text) + 1;
        }
        end = begin;
    }
    std::size_t end = size - size % chunk_max;
    if (end == size && text[end - 1] == '\r') {
        end -= chunk_max;
    }
    return end;
}

// Where the text ends after a failed read: after its last LF, as the chunk being read is lost.
std::size_t end_after_failure(const char* text, std::size_t size) {
    while (size > 0 && text[size - 1] != '\n') {
        --size;
    }
    return size;
}

// Reads the source into the slots, a piece in each, and hands the pieces to the formatters,
// until the text ends, reading fails or a write has failed.
void read_pieces(pieces* work, text_stream* source) {
    const char* carry = nullptr; // the text after the last piece's end, in its slot
    std::size_t carry_size = 0;
    std::uint64_t first = 1;
    bool more = true;
    for (std::uint64_t next = 0;; ++next) {
        slot& piece = slot_of(work, next);
        // The slot before holds the carry, and is only read by its formatter meanwhile.
        if (carry_size > 0) {
            std::memcpy(piece.text, carry, carry_size);
        }
        std::size_t size = carry_size;
        while (size < piece_text) {
            std::size_t got = stream_read_into(source, piece.text + size, piece_text - size);
            if (got == 0) {
                more = false;
                break;
            }
            size += got;
        }
        std::size_t end = size;
        if (more) {
            end = piece_end(piece.text, size);
        } else if (stream_failed(source)) {
            end = end_after_failure(piece.text, size);
        }
        if (end == 0) {
            return;
        }
        carry = piece.text + end;
        carry_size = size - end;
        // Counting takes far less than listing, so the formatters never wait for it.
        piece.size = end;
        piece.first = first;
        piece.chunks = work->path->count_chunks(piece.text, end);
        first += piece.chunks;
        lock_take(work->lock);
        piece.lines_made = 0;
        piece.lines_written = 0;
        piece.last_lines = false;
        ++work->handed;
        // Once the ring is full, the reader waits until half of it is free.
        bool full = work->handed - work->written == static_cast<std::uint64_t>(work->slot_count);
        if (full) {
            lock_wake_one(work->lock, piece_waits);
            while (work->handed - work->written > refill_at(work)) {
                lock_wait(work->lock, reader_waits);
            }
        }
        bool stop = !more || work->write_failed.load(std::memory_order_relaxed);
        lock_give(work->lock);
        if (!full) {
            lock_wake_one(work->lock, piece_waits);
        }
        if (stop) {
            return;
        }
    }
}

// Ends the reading, waits for every thread started, and frees all: the chunks written.
std::uint64_t finish(pieces* work) {
    lock_take(work->lock);
    work->reading_done = true;
    lock_give(work->lock);
    lock_wake(work->lock, piece_waits);
    for (worker* formatter : work->formatters) {
        if (formatter != nullptr) {
            worker_join(formatter);
        }
    }
    // What the last writes left goes out now, from this thread, the only one left.
    wakes due{};
    lock_take(work->lock);
    work->last_write = true;
    write_ready(work, &due);
    lock_give(work->lock);
    std::uint64_t chunks = work->chunks_written;
    lock_free(work->lock);
    for (slot& each : work->slots) {
        std::free(each.text);
        std::free(each.lines);
    }
    std::free(work);
    return chunks;
}

// The work and its threads: null where the lock, a slot's memory or every formatter could not be
// had.
pieces* start(text_stream* listing, const listing_scan_path& path, int formatters) {
    // Zeroed: nothing handed, no thread, no slot; the slots' padding never unwritten.
    auto* work = static_cast<pieces*>(std::calloc(1, sizeof(pieces)));
    if (work == nullptr) {
        return nullptr;
    }
    work->lock = lock_make();
    if (work->lock == nullptr) {
        std::free(work);
        return nullptr;
    }
    work->path = &path;
    work->listing = listing;
    work->slot_count = formatters + 2;
    bool ready = true;
    for (int n = 0; n < work->slot_count; ++n) {
        slot& each = work->slots[n];
        each.text = static_cast<char*>(std::calloc(1, piece_text + scan_padding));
        each.lines = static_cast<char*>(std::calloc(1, lines_room));
        ready = ready && each.text != nullptr && each.lines != nullptr;
    }
    for (int n = 0; ready && n < formatters; ++n) {
        work->formatters[n] = worker_start(format_pieces, work);
    }
    if (work->formatters[0] == nullptr) {
        (void)finish(work);
        return nullptr;
    }
    return work;
}

} // namespace

bool list_in_pieces(text_stream* source, text_stream* listing, const listing_scan_path& path,
                    int formatters, std::int64_t* count) {
    pieces* work = start(listing, path, std::clamp(formatters, 1, formatters_most));
    if (work == nullptr) {
        return false;
    }
    // The writes are then what the run waits for, and they take a sixth less time into room
    // set aside.
    stream_reserve_room(listing);
    work->at = stream_size(listing);
    read_pieces(work, source);
    // Every thread ends here, whatever became of the reads and writes; the listing's stream is
    // then the caller's again.
    *count = static_cast<std::int64_t>(finish(work));
    return true;
}

bool list_in_parallel(text_stream* source, text_stream* listing, const listing_scan_path& path,
                      std::int64_t* count) {
    // A source whose text one read of the stream's buffer holds is listed as it is read, with
    // no call to the system that it would not make anyway.
    std::size_t size = 0;
    (void)stream_text(source, stream_piece_max, &size);
    if (!stream_may_go_on(source)) {
        return false;
    }
    int processors = processor_count();
    if (processors < 2) {
        return false;
    }
    return list_in_pieces(source, listing, path, processors - 1, count);
}
