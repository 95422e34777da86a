// Replacing a file with the lines of a list, so that a failure never leaves
// it damaged.
//
// How it works: the list is written to a new file beside the target (a dot
// name, ".NAME.XXXXXX.new", in the same folder), which gets the old file's
// permission bits, is synced to disk and closed, and is then renamed over the
// target; the folder is synced after the rename. Any failure before the rename
// removes the new file and leaves the old one as it was. A symbolic link is
// followed, so the file it points to is replaced and the link stays. A target
// that is no regular file (a device, a FIFO) is written directly. Where the
// folder allows no new file, or refuses the rename (a file bind-mounted on its
// own), but the file itself is writable, the file is rewritten in place.
// A new file left by a killed run keeps its dot name; later runs ignore it.
#pragma once

#include "host.h"
#include "line_list.h"

enum class WriteOutcome {
    Written,
    CannotOpen,  // no file could be opened or created for the output
    WriteFailed, // a write, sync, close or rename failed; the old file is whole
};

// With lineFeedOnly the lines end in a line feed alone, not in CR LF.
WriteOutcome replaceFile(Host& host, const char* name, const LineList& list, bool echoToConsole,
                         bool lineFeedOnly = false);
// As replaceFile, but the file that now has the name is left open for more
// writes, positioned at its end, and handed back in keptFd (-1 unless
// Written). A new file is locked (file_lock.h) before it takes the name, so
// a run that waits for the name's lock finds it held; a file rewritten in
// place is handed back unlocked, for its caller holds its lock already.
WriteOutcome replaceFileKeptOpen(Host& host, const char* name, const LineList& list,
                                 bool echoToConsole, int& keptFd);
