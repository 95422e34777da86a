// Replacing a file with the lines of a list, so that a failure never leaves
// it damaged and nobody gains access to it.
//
// How it works: the name is looked up one part at a time (named_file.h); in
// a shared folder a link is followed only when the running user or the
// folder's owner owns it, and neither a file there that neither of them owns
// nor a file with a second hard link is written. The list is written to a new
// file beside the target (".NAME.<12 random hex digits>.new", created owner-only
// and never through a link), which then gets the old file's owner, group, mode
// and extended attributes, is synced and closed, and is renamed over the
// target; the folder is synced after the rename. Any failure before the rename
// removes the new file and leaves the old one as it was. When the bytes would
// not change, nothing is written at all.
//
// The file is rewritten in place instead, keeping its inode and everything
// with it, when its attributes cannot be carried over, when it has more than
// one hard link, or when the folder refuses the rename; the complete, synced
// new file stays beside it until the rewrite is synced. When the folder
// refuses even a new file, the rewrite in place has no copy beside it.
//
// Names of the program's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) are written through that descriptor; devices and FIFOs are
// opened and written directly (on Windows also CON, NUL, COM1 and the like),
// a FIFO without waiting for a reader: with none it cannot be opened.
// Signals are held back only while a regular file is replaced. A file the
// running user may not write is never replaced. The in-place rewrite empties
// the file only once it is known to be the one that was found. On any
// outcome but Written, the result holds the call that failed and its reason.
#pragma once

#include "files/named_file.h"
#include "run/host.h"
#include "text/line_file.h"

enum class WriteOutcome {
    Written,
    CannotOpen,  // no file could be opened or created for the output
    WriteFailed, // a write, sync, close or rename failed; the old file is whole,
                 // but for the folder's sync after the rename: the new file has the name
    Moved,       // the name has come to name another file than the one found; nothing written
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    FileResult failure; // what failed, on any outcome but Written
};

// How the lines go out: echoed to the console as they are written, with
// lineFeedOnly ending in a line feed alone, not in CR LF; a file that did not
// exist gets the permission bits newMode less the umask, and no access list
// from its folder, and none of the group bits when it takes another group
// than newGroup (as in a set-group-ID folder).
struct WriteWay {
    bool echoToConsole = false;
    bool lineFeedOnly = false;
    unsigned newMode = 0666;
    long newGroup = -1; // the group of the file newMode comes from; -1: none
};

// Removes what killed runs left beside the file found: names that a new file
// beside it takes, which are links (removed, never followed) or the running
// user's regular files. A run does this only while it holds the file's lock
// (run_lock.h), so that no new file of a live run is taken for a leftover.
void removeLeftovers(const FileCalls& files, const NamedFile& file);
// The one way a file is written: replaces the file found for name earlier in
// the run (named_file.h), and only that file:
// when the name has come to name another file (or none) since, nothing is
// written and the outcome is Moved. With handOver set, the file that then has
// the name (the new file, the old one rewritten in place, or the old one left
// unchanged) stays open for writing and is handed over there, and file then
// describes it.
WriteResult replaceFound(Host& host, NamedFile& file, const char* name, const LineList& list,
                         const WriteWay& way, int* handOver);
