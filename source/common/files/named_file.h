// A file a run names on its command line, found once and kept to.
//
// The name is looked up one link at a time, each relative to the folder that
// holds that link; a link in a world-writable sticky folder (such as /tmp) is
// followed only when the running user or the folder's owner owns it, for
// reading as for writing. What the name led to is kept: the open folder that
// holds the file, the file's name there and what the file was. The run then
// reads, locks and writes that file and no other: every later open goes
// through the kept folder, never through a link, and is checked to be the
// file that was found, and a write first checks that the name still names it.
// The names of the program's own descriptors (/dev/stdin, /dev/fd/N, ...)
// stand for that descriptor instead.
#pragma once

#include "files/file_layer.h"

#include <cerrno>
#include <string>

// The reason given when a name has come to name another file than the one
// the run found and keeps to.
#ifdef ESTALE
constexpr int NAME_MOVED = ESTALE;
#else
constexpr int NAME_MOVED = EAGAIN;
#endif

struct NamedFile {
    Folder folder;      // the folder that holds the file itself, links followed
    std::string base;   // the file's name there
    FileInfo info;      // the file when it was found; failed with ENOENT: none there yet
    FileInfo holder;    // the folder that holds it: its owner and mode
    int own = -1;       // the program's own descriptor that the name stands for, or -1
    bool found = false; // the lookup went through (a missing file included)
    int error = 0;      // why it did not: the errno of the step that failed
};

// Looks the name up, replacing what file held. False (file.error says why)
// when a step fails or a link may not be followed; a missing file is found as
// a new one (found, info failed with ENOENT).
bool findNamed(const FileCalls& files, const char* name, NamedFile& file);
// Opens the file that was found for reading: through its folder, never
// through a link, and only when it is still the file that was found; a FIFO
// waits for its writer.
FileOpen openFound(const FileCalls& files, const NamedFile& file);
// Finds the name and opens it for reading.
FileOpen openNamed(const FileCalls& files, const char* name, NamedFile& file);
// Whether the name in the kept folder still names the file that was found,
// or still names nothing when none was there; failed with NAME_MOVED when
// not, or with the reason the name could not be looked at.
FileResult stillFound(const FileCalls& files, const NamedFile& file);
// Whether the file that was found is the file open as fd.
bool isFound(const NamedFile& file, const FileInfo& opened);
// Whether the file found lies in a folder where users other than the running
// user and the folder's owner may make names.
bool inSharedFolder(const NamedFile& file);
// Whether the running user may write the file found (or create it when it is
// missing). In a world-writable sticky folder a file that neither the running
// user nor the folder's owner owns is never written, whatever the system's
// own rule. Failed with the reason when not.
FileResult mayWriteFound(const FileCalls& files, const NamedFile& file);
