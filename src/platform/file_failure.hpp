// The classes of failure that the platform's calls return, as far as what their callers do
// next depends on them.
#pragma once

// How a call failed; none where it did not.
enum class file_failure {
    none,
    permission, // refused by permission (a closed directory, an owner that may not be given)
    disk_full,  // no space, no inode, a quota used up, a directory that can hold no more
    exists,     // a file of that name stands there already
    missing,    // no file of that name, or no directory on the way to it
    busy,       // another program holds the file for now (a lock on it), and may let it go
    other,      // anything else: a directory, a name too long, a read-only disk, an I/O error
};
