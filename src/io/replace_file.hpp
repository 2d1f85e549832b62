// A file's new contents written beside it and put in its place only when whole, so that a run
// that fails leaves the old file as it was. What to do when a step fails is decided here, once,
// for every system; the systems give the steps (file_handle.hpp).
#pragma once

#include <cstddef>

// Room for a name and the names of the files written beside it.
constexpr std::size_t replace_name_room = 128;

struct replacement {
    int handle;                       // where the new contents go
    bool replaces;                    // an old file is to be replaced by a new one beside it
    char name[replace_name_room];     // the file to replace
    char new_name[replace_name_room]; // the new file beside it, or "" where name is written
                                      // as it stands
};

/// Opens name (shorter than 80 bytes) for its new contents: 0, with the handle in
/// out->handle and, in out->replaces, whether an old file is to be replaced; or nonzero, when
/// nothing has changed, where name may not be written or no new file can be made beside it. A
/// new file beside an old one is private until it is given the old file's permissions, owner,
/// group, access list and the user's own attributes; name is written as it stands only where a
/// new file could not keep what it is (a link of this user's, a file with more names, no
/// regular file, an owner, group or access list that this user may not give, a directory closed
/// to new files), and is refused where it is another user's link.
[[nodiscard]] int replace_begin(const char* name, replacement* out);

/// Puts the new file, written whole and closed, in the place of the old one: 0, or nonzero
/// when that failed, when the old file stands as it was and the new one has gone; or, where
/// the old one was set aside and could not be put back, the new one stands whole in its place,
/// the old one under the name it was set aside under. An old file set aside, whose name another
/// run's listing took meanwhile, goes, and the new one is tried again as if the old one were
/// busy.
[[nodiscard]] int replace_commit(replacement* file);

/// Gives up the new contents after a failed run, their handle closed: the new file goes, and
/// the old one stays as it was. A file written as it stands keeps what was written.
void replace_abort(replacement* file);
