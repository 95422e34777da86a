// A file a run names on its command line, found once and kept to.
//
// findNamed walks the name one part at a time, from the root or the current
// folder: each folder on the way is opened on its own without following a
// link (O_NOFOLLOW | O_DIRECTORY), and each link met, a folder's or the
// file's, is read and checked before it is followed. A shared folder is one
// that users besides its owner and the running user may write (its group or
// everyone may, sticky or not: /tmp, a team's share); a link there is
// followed only when the running user or the folder's owner owns it, for
// reading as for writing, whatever the system's own settings. What the walk
// ends at is kept in a NamedFile: the open folder that holds the file, the
// file's name there, what the file was and what its folder was. Every later
// open, lock and replacement goes through that folder and is checked to be
// the file that was found (openFound, stillFound, isFound); mayWriteFound
// tells whether it may be written, with the shared folder's rules for files.
// The names of the program's own descriptors (/dev/stdin, /dev/fd/N, ...)
// stand for that descriptor instead. On Windows the system resolves the
// folders of a name itself and no folder counts as shared.
#pragma once

#include "files/file_layer.h"

#include <string>

struct NamedFile {
    Folder folder;      // the folder that holds the file itself, links followed
    std::string base;   // the file's name there
    FileInfo info;      // the file when it was found; missing (ENOENT): none there yet
    FileInfo enclosing; // the folder that holds it: its owner and mode
    int own = -1;       // the program's own descriptor that the name stands for, or -1
    // Why the lookup did not go through: the step that failed and its
    // reason; ok once it did (a missing file included). Not looked up yet: a
    // failed open with no reason.
    FileResult failure{FileCall::Open, 0};
};

// Looks the name up, replacing what file held; gives file.failure. Failed
// when a step fails or a link may not be followed (EACCES); a missing file is
// found as a new one (ok, info missing).
FileResult findNamed(const FileCalls& files, const char* name, NamedFile& file);
// Opens the file that was found for reading: through its folder, never
// through a link, and only when it is still the file that was found; a FIFO
// waits for its writer.
FileOpen openFound(const FileCalls& files, const NamedFile& file);
// Finds the name and opens it for reading.
FileOpen openNamed(const FileCalls& files, const char* name, NamedFile& file);
// Whether the name in the kept folder still names the file that was found,
// or still names nothing when none was there; failed with nameMoved set when
// not, or with the reason the name could not be looked at.
FileResult stillFound(const FileCalls& files, const NamedFile& file);
// Whether the file that was found is the file open as fd.
bool isFound(const NamedFile& file, const FileInfo& opened);
// Whether users besides the folder's owner and the running user may write
// in the folder that info shows.
bool isSharedFolder(const FileInfo& folder);
// Whether the running user may write the file found (or create it when it is
// missing). In a shared folder a file that neither the running user nor the
// folder's owner owns is never written, whatever it is (EACCES), nor a
// regular file with more than one hard link (EMLINK), whatever the system's
// own rules. Failed with the reason when not.
FileResult mayWriteFound(const FileCalls& files, const NamedFile& file);
