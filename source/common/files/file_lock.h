// An exclusive lock on an open file that dies with the open file or the
// process, behind keeping one run at a time on a file.
//
// A lock is taken on an open file and is held until that file is closed or
// the process ends, however it ends, so a crashed run never leaves a stale
// lock. On POSIX systems it is a whole-file flock, which a folder takes too;
// on Windows a byte-range lock far beyond any end of file (LockFileEx), so
// that it keeps no reader out, and a folder cannot be locked there.
#pragma once

#include "files/file_layer.h"

#include <cerrno>

// Locks the open file; without wait, fails with EWOULDBLOCK while another
// open file holds it (lockIsBusy). Any other failure: the file system or
// platform cannot lock it.
inline FileResult fileLock(const FileCalls& files, int fd, bool wait) {
    return files.lock(files.context, fd, wait);
}
// The lock failed because another open file holds it (only when not waiting).
inline bool lockIsBusy(const FileResult& locked) {
    return locked.call == FileCall::Lock && locked.error == EWOULDBLOCK;
}
// Closes a file or folder that was open only to be locked or read, which
// gives up its lock; nothing written can be lost, so it never fails.
inline void fileRelease(const FileCalls& files, int fd) {
    files.release(files.context, fd);
}
