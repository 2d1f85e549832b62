// The source file's last-change date and time, as the listing header shows it.
#pragma once

#include "platform/file_handle.hpp"

#include <cstddef>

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

/// Writes the stamp as day-MON-year, three blanks, hour:minute (7-MAR-1990   9:05) into text,
/// ended with a NUL; a month outside 1-12 shows as "???".
void format_stamp(dos_stamp stamp, char* text, std::size_t size);
