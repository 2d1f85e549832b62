// The listing's lines made by several threads at once, in pieces of the source's text.
//
// The main thread reads the source into a ring of texts, a piece in each, cut where a chunk
// starts, and counts each piece's chunks, so that the next piece's first line number is known.
// The formatters take the pieces in turn and list each into a ring of rooms for lines of its
// own, longer than the texts' ring: a piece's text is free again once it is listed, its room
// once its lines are written, so that the lines made ahead of the writes, not the text read
// ahead, take most of the memory. Whichever formatter finds the lines next in order ready writes
// them, and those of the pieces after them that are ready too, and frees their rooms. One lock
// guards what the threads tell each other; the text and the lines are touched by one thread at
// a time, handed over under the lock.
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
// Texts: one for each formatter, and at least two, so that the reader reads on while one
// formatter lists: where there are more, the formatters mostly wait for the writes, and a text
// read ahead gained nothing but its memory.
constexpr int texts_most = std::max(formatters_most, 2);
// Rooms for lines: one for each formatter, one being written, and three made ahead, so that the
// writes, which the run waits for, seldom wait for the next lines: a formatter's pace varies
// from piece to piece. With none ahead, texts and rooms in one, the run took a sixth longer;
// each one more takes a room's memory, where a source's lines take far more than its bytes.
constexpr int rooms_ahead = 3;
constexpr int rooms_most = formatters_most + 1 + rooms_ahead;

// The most pieces whose lines one write takes.
constexpr std::size_t gather_most = 8;
// The writes end where the listing's file reaches a multiple of this, but for the last and the
// small ones: the system's file cache takes such writes in whole pages, and large ones.
constexpr std::uint64_t write_align = std::uint64_t{64} * 1024;

// The conditions that each kind of thread waits on.
constexpr int reader_waits = 0; // a free text
constexpr int piece_waits = 1;  // a piece to list, or the end of the text
constexpr int room_waits = 2;   // a free room, or its lines written

struct text_slot {
    char* text;           // piece_text bytes and the scans' padding
    std::size_t size;     // the piece's text
    std::uint64_t chunks; // the piece's chunks
    std::uint64_t first;  // its first line's number
    bool listing;         // under the lock: handed, and not yet listed
};

struct room_slot {
    char* lines;          // lines_room bytes
    std::uint64_t chunks; // its piece's chunks
    // Under the lock. Both counts are 0 while the room is empty; last_lines is read only while
    // lines_made is not.
    std::size_t lines_made;    // lines made and not yet written, in bytes
    std::size_t lines_written; // of them, those written already
    bool last_lines;           // those are the piece's last
};

struct pieces {
    const listing_scan_path* path;
    text_stream* listing;
    wait_lock* lock;
    int text_count;
    int room_count;
    text_slot texts[texts_most];
    room_slot rooms[rooms_most];
    // Under the lock: the pieces handed to the formatters, taken by them and written, whether
    // the reading is done, and the chunks of the pieces written.
    std::uint64_t handed;
    std::uint64_t taken;
    std::uint64_t written;
    bool reading_done;
    bool reader_waiting; // for the text of the piece handed next
    bool writing;        // a formatter is writing lines
    bool last_write;     // every thread but the main one has ended: all that is left goes out
    std::uint64_t at;    // where the next write goes in the listing's file
    std::uint64_t chunks_written;
    // Set by the thread that writes when a write fails, read by the main thread at any time.
    std::atomic<bool> write_failed;
    worker* formatters[formatters_most];
};

text_slot& text_of(pieces* work, std::uint64_t piece) {
    return work->texts[piece % static_cast<std::uint64_t>(work->text_count)];
}

room_slot& room_of(pieces* work, std::uint64_t piece) {
    return work->rooms[piece % static_cast<std::uint64_t>(work->room_count)];
}

// Under the lock: whether the piece's room is free, its last user's lines all written.
bool room_free(const pieces* work, std::uint64_t piece) {
    return piece < work->written + static_cast<std::uint64_t>(work->room_count);
}

// The threads to wake once the lock is given up: woken while it is held, a thread would wake
// only to wait for the lock.
struct wakes {
    bool reader;     // a text is free
    bool formatters; // lines are written, or a room is free
};

// Wakes the threads due, with the lock given up.
void wake_due(pieces* work, wakes* due) {
    if (due->reader) {
        lock_wake_one(work->lock, reader_waits);
    }
    if (due->formatters) {
        lock_wake(work->lock, room_waits);
    }
    *due = wakes{};
}

// Under the lock, where no other thread is writing: writes the lines made, in the pieces' order,
// until the next piece's are not ready, freeing each room after its last lines. The lines of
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
             piece < work->taken && room_free(work, piece) && count < parts.size() && !partial;
             ++piece) {
            const room_slot& next = room_of(work, piece);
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
            room_slot& piece = room_of(work, work->written);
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
            // The piece that takes this room next may be taken already, its formatter waiting.
            const std::uint64_t next_user =
                work->written - 1 + static_cast<std::uint64_t>(work->room_count);
            if (next_user < work->taken) {
                due->formatters = true;
            }
        }
    }
    work->writing = false;
}

// Under the lock: waits until the thread that writes has taken the lines made in the room.
void wait_until_written(pieces* work, const room_slot* room) {
    while (room->lines_made != 0) {
        lock_wait(work->lock, room_waits);
    }
}

// Lists the piece's text into its room from its first number on, writing the lines, or leaving
// them to the thread that writes, each time the room is full, and waiting until they are
// written: returns, with the lock held, the text free again and the threads to wake in *due,
// once its last lines are made.
void list_piece_in_room(pieces* work, std::uint64_t piece, wakes* due) {
    text_slot* text = &text_of(work, piece);
    room_slot* room = &room_of(work, piece);
    std::uint64_t first = text->first;
    std::size_t taken = 0;
    for (;;) {
        piece_lines made = work->path->list_piece(text->text + taken, text->size - taken, first,
                                                  room->lines, lines_room);
        taken += made.taken;
        first += made.lines;
        lock_take(work->lock);
        // Once its last lines are written, the room may be another piece's at once.
        const bool last = taken == text->size;
        room->lines_made = made.put;
        room->last_lines = last;
        if (last) {
            text->listing = false;
            // The reader may wait for this text, the oldest one still listed.
            if (work->reader_waiting &&
                piece + static_cast<std::uint64_t>(work->text_count) == work->handed) {
                due->reader = true;
            }
        }
        write_ready(work, due);
        if (last) {
            return;
        }
        if (room->lines_made != 0) {
            wake_due(work, due);
            wait_until_written(work, room);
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
        std::uint64_t piece = work->taken++;
        // Its room is free once the lines of the piece that had it before are written.
        if (!room_free(work, piece)) {
            wake_due(work, &due);
            while (!room_free(work, piece)) {
                lock_wait(work->lock, room_waits);
            }
        }
        // The room is empty: zeroed at the start, or left so by the thread that wrote out the
        // last lines of the piece that had it before.
        room_of(work, piece).chunks = text_of(work, piece).chunks;
        lock_give(work->lock);
        wake_due(work, &due);
        list_piece_in_room(work, piece, &due);
    }
    lock_give(work->lock);
    wake_due(work, &due);
}

// Where the piece in text[0, size), a full text that starts where a chunk starts, ends: after
// its last LF, or, in a line longer than the text, after its last whole chunk. Such a line holds
// no CR in the text but, maybe, one as its last byte, whose LF is still to come: a read keeps a
// CR only before an LF, and the text may end between the two where it was copied from the
// stream's buffer. Its chunks are chunk_max bytes each; the one that such a CR ends takes the LF
// too, so the piece ends a chunk before it.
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

// Reads the source into the texts, a piece in each, and hands the pieces to the formatters,
// until the text ends, reading fails or a write has failed.
void read_pieces(pieces* work, text_stream* source) {
    const char* carry = nullptr; // the text after the last piece's end, in its text
    std::size_t carry_size = 0;
    std::uint64_t first = 1;
    bool more = true;
    for (std::uint64_t next = 0;; ++next) {
        text_slot& piece = text_of(work, next);
        // The text before holds the carry, and is only read by its formatter meanwhile.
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
        piece.listing = true;
        ++work->handed;
        // The next piece's text is free once the piece that had it before is listed.
        const bool blocked = text_of(work, next + 1).listing;
        if (blocked) {
            lock_wake_one(work->lock, piece_waits);
            work->reader_waiting = true;
            while (text_of(work, next + 1).listing) {
                lock_wait(work->lock, reader_waits);
            }
            work->reader_waiting = false;
        }
        bool stop = !more || work->write_failed.load(std::memory_order_relaxed);
        lock_give(work->lock);
        if (!blocked) {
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
    for (text_slot& each : work->texts) {
        std::free(each.text);
    }
    for (room_slot& each : work->rooms) {
        std::free(each.lines);
    }
    std::free(work);
    return chunks;
}

// The work and its threads: null where the lock, the memory of a text or a room, or every
// formatter could not be had.
pieces* start(text_stream* listing, const listing_scan_path& path, int formatters) {
    // Zeroed: nothing handed, no thread, no text or room; the texts' padding never unwritten.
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
    work->text_count = std::max(formatters, 2);
    work->room_count = formatters + 1 + rooms_ahead;
    bool ready = true;
    for (int n = 0; n < work->text_count; ++n) {
        work->texts[n].text = static_cast<char*>(std::calloc(1, piece_text + scan_padding));
        ready = ready && work->texts[n].text != nullptr;
    }
    for (int n = 0; n < work->room_count; ++n) {
        work->rooms[n].lines = static_cast<char*>(std::calloc(1, lines_room));
        ready = ready && work->rooms[n].lines != nullptr;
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
