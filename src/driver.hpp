// The command itself: the steps of a run, its one way to fail, and every message it writes.
#pragma once

#include <cstddef>

/// Writes message to standard error as it stands, flushes it and ends the process with status 1.
[[noreturn]] void fatal_exit(const char* message);

/// Writes into name (size bytes, NUL-ended) the listing's name for source_name: its directory
/// part, up to and including the last of the separators (a ':' among them only as a drive's,
/// after the name's first letter), as it stands, then its file name cut at its first '.', with
/// ".lst" appended.
void make_listing_name(const char* source_name, const char* separators, char* name,
                       std::size_t size);

/// Writes name into shown (size bytes, NUL-ended) as the listing's header and the report show
/// it: each control byte (0x00-0x1F, 0x7F) becomes '?', and every other byte is copied.
void make_shown_name(const char* name, char* shown, std::size_t size);

/// Runs the command on its arguments (null where the system lacks the calls it needs): returns
/// 0 on success; every failure ends the process through fatal_exit.
int run_vorlist(int argc, char** argv);
