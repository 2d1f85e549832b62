// The fault seam of the faulty builds of vorlist, for the end-to-end tests of the error paths
// that no real file system gives at will. A step names a call of the file handle table and
// which of its calls, CALL:N, or every one of them, CALL:*; steps are parted by commas.
//   faults    those calls fail, with the class permission, disk_full, exists, missing, busy or
//             other (the default), CALL:N:CLASS; replace as untouched (the default),
//             busy, or displaced, when the old file is first set aside under a backup name,
//             or overtaken, as if another run's listing had then taken the name (the details
//             of replace and inspect are told apart by their first letters);
//             start_writeback as a hint not taken; inspect as a name that cannot be looked
//             at, or foreign_link, another user's link; random as bytes all zero, so that the
//             new file's name is one that the test knows (POSIX: NAME.AAAAAA.tmp); pause as
//             one that takes no time even where pauses are real
//   short_io  every read and write moves at most this many bytes
//   kills     that call ends the process at once, as a power cut would; a number alone counts
//             writes
//   signals   that call is preceded by an interruption, CALL:N:SIGNAL (INT, TERM or HUP)
//   pauses    "real": the pauses between the tries of a busy replace last as long as the
//             program asks; otherwise each returns at once, as a test of the tries needs only
//             their count and their outcome
#pragma once

struct seam_settings {
    const char* faults;
    const char* short_io;
    const char* kills;
    const char* signals;
    const char* pauses;
    void (*kill)();                        // ends the process at once, or null where none can
    void (*interrupt)(const char* signal); // interrupts it as the user or the system would
};

/// Puts the seam in front of the platform's file handle table and its pause, with the steps of
/// settings.
void install_fault_seam(const seam_settings& settings);
