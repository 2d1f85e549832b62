// The source file's last-change date and time, as the listing header shows it.
#pragma once

#include "platform/file_handle.hpp"

#include <cstddef>

enum class stamp_result { ok, open_failed, unreadable, close_failed };

/// Reads the packed stamp of the file named source_name through a handle of its own, which it
/// closes again: ok, or the first of open_failed, unreadable and close_failed that occurs.
[[nodiscard]] stamp_result read_source_stamp(const char* source_name, dos_stamp* stamp);

/// Writes the stamp as day-MON-year, three blanks, hour:minute (7-MAR-1990   9:05) into text,
/// ended with a NUL; a month outside 1-12 shows as "???".
void format_stamp(dos_stamp stamp, char* text, std::size_t size);
