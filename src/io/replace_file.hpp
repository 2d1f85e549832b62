// Replacing a file safely: its new contents are written into a new file beside it, which takes
// the old file's place only once it is complete, so that a run that fails leaves the old file
// as it was. What to do when a step fails is decided here, once for every system; the systems
// supply the steps (platform/file_handle.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes for a file's name, and for the names of the files made beside it.
constexpr std::size_t replace_name_room = 128;

struct replacement {
    int directory;                    // the directory that both files are in (file_handle.hpp)
    int handle;                       // where the new contents go
    int kept;                         // where name is written directly: a second handle that
                                      // keeps the run's turn at it to the end, or -1
    bool replaces;                    // an old file will be replaced by the new file beside it
    char name[replace_name_room];     // the file to replace
    char new_name[replace_name_room]; // the new file beside it, or "" where name is written
                                      // directly
};

/// Opens name (shorter than 80 bytes) in directory (a handle from handle_open_directory) for its
/// new contents. Returns 0, with the handle in out->handle and in out->replaces whether an old
/// file will be replaced; or nonzero, with nothing changed, where name may not be written or no
/// new file can be made beside it. A new file beside an old one stays private until it has the
/// old file's permissions, owner, group, access list and user attributes; where no old file
/// stands, it gets the permission bits of mode (those of its source) under the umask. name is
/// written directly, not through a new file, only where a new file could not keep what the old
/// one is: a link of this user's, a file with more than one name, something other than a
/// regular file, an owner, group or access list that this user may not give, or a directory
/// closed to new files; written so, it is this run's alone until the replacement ends. Another
/// user's link is refused, and so is, in a directory that others may write and that has the
/// sticky bit, a file that another user may have put there.
[[nodiscard]] int replace_begin(int directory, const char* name, std::uint32_t mode,
                                replacement* out);

/// Puts the new file, complete and closed, in the old file's place: 0, or nonzero on failure.
/// After a failure the old file stands as it was and the new one is removed; or, where the old
/// file had been moved to a backup name and cannot be moved back, the new file stands complete
/// under the name and the old one under its backup name. If another run's listing took the name
/// while the old file was moved aside, the old file is removed and the replace is tried again,
/// as when another program holds the file open.
[[nodiscard]] int replace_commit(replacement* file);

/// Abandons the new contents after a failed run, once their handle is closed: the new file is
/// removed and the old one stays as it was. A file that was written directly keeps what was
/// written to it, and nothing past it.
void replace_abort(replacement* file);
