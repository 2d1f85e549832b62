// The source file's last-change date and time, as the listing header shows it.
#pragma once

#include "platform/file_handle.hpp"

#include <cstddef>
#include <cstdint>

// The step of reading a stamp that failed first.
enum class stamp_step { none, open, get_stamp, close };

// How reading a stamp ended: the step that failed (none where the stamp was read) and the
// class of its failure.
struct [[nodiscard]] stamp_result {
    stamp_step failed;
    file_failure failure;
};

/// Opens the file named source_name, puts its packed stamp into *stamp and closes the file
/// again: the first step that failed, with its failure, or none.
stamp_result read_source_stamp(const char* source_name, dos_stamp* stamp);

// The source, opened for its listing.
struct source_opening {
    dos_stamp stamp;    // its last change
    std::uint32_t mode; // its permission bits, for a new listing (file_handle.hpp)
    int handle;         // the opening that its text is read from, or -1 where the system opens
                        // it again for that (no directory held)
};

/// Opens the file named source_name in directory (from handle_open_directory) and reads its
/// stamp and permission bits into *source. Where a directory is held, the one opening gives the
/// text too, in source->handle; where none is (DOS), the stamp's handle is closed again and
/// the text is to be opened by its name: the first step that failed, with its failure, or none.
stamp_result open_source(int directory, const char* source_name, source_opening* source);

/// Writes the stamp as day-MON-year, three blanks, hour:minute (7-MAR-1990   9:05) into text,
/// ended with a NUL; a month outside 1-12 shows as "???".
void format_stamp(dos_stamp stamp, char* text, std::size_t size);
