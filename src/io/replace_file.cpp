// The replacement's policy, the same on every system: when to write beside the file and when
// as it stands, when to refuse, and what to put back when a step fails.
#include "io/replace_file.hpp"

#include "platform/file_handle.hpp"
#include "platform/process.hpp"

#include <cstring>

namespace {

// A system whose new names are counted rather than unguessable has this many to try.
constexpr int attempts_most = 36;
// Another program (a virus scanner, a search indexer) may hold the old file open for a moment:
// the replace is tried again for about a second.
constexpr int busy_tries = 10;
constexpr unsigned busy_pause = 100; // milliseconds

// The new file of this run and its directory, which an interruption removes; "" where there
// is none. It changes only while interruptions are held.
char pending[replace_name_room];
int pending_directory = no_directory;
bool cleanup_set = false;

void remove_pending() {
    if (pending[0] != '\0') {
        (void)handle_remove(pending_directory, pending);
    }
}

void copy_name(char* to, const char* from) {
    std::size_t length = std::strlen(from);
    length = length < replace_name_room ? length : replace_name_room - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// The file is this run's to write until the replacement ends: a run that writes it in place
// at the same time waits for its turn, and the file ends where this run's writes end.
int open_as_it_stands(replacement* out) {
    out->new_name[0] = '\0';
    out->handle = handle_open_in_place(out->directory, out->name).handle;
    if (out->handle < 0) {
        return 1;
    }
    out->kept = handle_keep(out->handle).handle;
    return 0;
}

// The turn at a file written in place ends once its writes are over.
void end_turn(replacement* file) {
    if (file->kept >= 0) {
        (void)handle_release(file->kept);
        file->kept = -1;
    }
}

// The old file's opening that inspect kept, once what it passes on has been taken.
void let_go(target_facts* target) {
    if (target->handle >= 0) {
        (void)handle_close(target->handle);
        target->handle = -1;
    }
}

// Makes the new file beside the old one, the only file that the run may have to remove:
// its handle, or -1 with the class of the failure.
handle_result create_beside(replacement* out, bool private_file, std::uint32_t mode) {
    if (!cleanup_set) {
        process_on_interrupt(remove_pending);
        cleanup_set = true;
    }
    process_hold_interrupts(true);
    handle_result made{-1, file_failure::exists};
    for (int attempt = 0; attempt < attempts_most && made.failure == file_failure::exists;
         ++attempt) {
        made = handle_create_new(out->directory, out->name, attempt, private_file, mode,
                                 out->new_name, sizeof out->new_name);
    }
    if (made.handle >= 0) {
        copy_name(pending, out->new_name);
        pending_directory = out->directory;
    } else {
        out->new_name[0] = '\0';
    }
    process_hold_interrupts(false);
    return made;
}

void discard_new(replacement* file) {
    process_hold_interrupts(true);
    (void)handle_remove(file->directory, file->new_name);
    file->new_name[0] = '\0';
    pending[0] = '\0';
    process_hold_interrupts(false);
}

// After a replace that set the old file aside and then failed: the old file back under its
// name, and the new one gone; or, where the old one cannot go back, the new one, whole. Neither
// is ever removed while it is the only one left.
void put_back(const replacement* file, const char* backup_name) {
    if (handle_rename(file->directory, backup_name, file->name) == file_failure::none) {
        (void)handle_remove(file->directory, file->new_name);
    } else {
        (void)handle_rename(file->directory, file->new_name, file->name);
    }
}

// One try of the replace. Where another run's listing took the name after this run set the
// old file aside, the old one has no more use and goes, and the new one may still replace
// that listing in turn: the replace is then busy, as where another program holds the file.
replace_outcome replace_once(const replacement* file, char* backup_name, std::size_t size) {
    replace_outcome outcome =
        handle_replace(file->directory, file->new_name, file->name, backup_name, size);
    if (outcome == replace_outcome::overtaken) {
        (void)handle_remove(file->directory, backup_name);
        outcome = replace_outcome::busy;
    }
    return outcome;
}

} // namespace

int replace_begin(int directory, const char* name, std::uint32_t mode, replacement* out) {
    copy_name(out->name, name);
    out->new_name[0] = '\0';
    out->directory = directory;
    out->handle = -1;
    out->kept = -1;
    out->replaces = false;
    target_facts target = handle_inspect(directory, name);
    // Another user's link is never written through: whoever runs this would write where the
    // link's owner chose, and that user may not. Nor is a name that another user may have put
    // where all may write: written in place or replaced, its listing would be theirs.
    if (target.exists && (target.foreign_link || target.planted)) {
        let_go(&target);
        return 1;
    }
    // A link must keep pointing where it points, every name of a file with more than one must
    // show the new contents, and a device or a pipe is no file to replace: those are written
    // through, as is a directory, which then fails to open.
    if (target.exists && !target.plain) {
        let_go(&target);
        return open_as_it_stands(out);
    }
    // An old file that its owner protected stays protected, even from a user whom the system
    // would let replace it.
    if (target.exists && !target.writable) {
        let_go(&target);
        return 1;
    }
    // The new contents of an old file are private until they have its permissions; a new file
    // is made as any new file is, no more open than its source, so that the directory's own
    // rules (a default access list) apply to it within that.
    handle_result made = create_beside(out, target.exists, mode);
    if (made.handle < 0) {
        let_go(&target);
        // A directory closed to new files may still hold a file that may be written; every
        // other failure (no room, a name too long, a read-only disk) would fail the same way
        // part-way through, and cost the old file: refused while nothing has changed.
        return made.failure == file_failure::permission ? open_as_it_stands(out) : 1;
    }
    file_failure failure =
        target.exists ? handle_pass_facts(made.handle, &target) : file_failure::none;
    let_go(&target);
    if (failure == file_failure::none) {
        out->handle = made.handle;
        out->replaces = target.exists;
        return 0;
    }
    (void)handle_close(made.handle);
    discard_new(out);
    // An owner, a group or an access list that this user may not give, or that the file
    // system does not take, stays by writing the file as it stands.
    return failure == file_failure::permission ? open_as_it_stands(out) : 1;
}

int replace_commit(replacement* file) {
    if (file->new_name[0] == '\0') {
        end_turn(file);
        return 0;
    }
    char backup_name[replace_name_room] = "";
    // Held from the first step of the replace to the last, so that an interruption never
    // removes the new file while the old one is set aside.
    process_hold_interrupts(true);
    replace_outcome outcome = replace_once(file, backup_name, sizeof backup_name);
    for (int tries = 1; outcome == replace_outcome::busy && tries < busy_tries; ++tries) {
        process_pause(busy_pause);
        outcome = replace_once(file, backup_name, sizeof backup_name);
    }
    if (outcome == replace_outcome::untouched || outcome == replace_outcome::busy) {
        (void)handle_remove(file->directory, file->new_name);
    } else if (outcome == replace_outcome::displaced) {
        put_back(file, backup_name);
    }
    file->new_name[0] = '\0';
    pending[0] = '\0';
    process_hold_interrupts(false);
    return outcome == replace_outcome::done ? 0 : 1;
}

void replace_abort(replacement* file) {
    end_turn(file);
    if (file->new_name[0] != '\0') {
        discard_new(file);
    }
}
