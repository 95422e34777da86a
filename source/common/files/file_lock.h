// The file calls behind keeping one run at a time on a file, and behind
// appending records to a file that must survive a crash: what an open file
// is (its identity, size and times), an exclusive lock that dies
// with the open file or the process, a data sync, and cutting a file back.
//
// A lock is taken on an open file and is held until that file is closed or
// the process ends, however it ends, so a crashed run never leaves a stale
// lock. On POSIX systems it is a whole-file flock, which a folder takes too;
// on Windows a byte-range lock far beyond any end of file (LockFileEx), so
// that it keeps no reader out, and a folder cannot be locked there.
#pragma once

#include "files/file_layer.h"

// What a file is and how it stood when it was looked at.
struct FileStamp {
    bool known = false; // false when nothing could be learnt
    bool regular = false;
    bool folder = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modified = 0; // nanoseconds since 1970
    long long changed = 0;  // the status change time, where there is one (else 0)
    unsigned mode = 0;      // the permission bits (POSIX systems; 0 on Windows)
};

enum class LockOutcome {
    Locked,
    Busy,       // another open file holds it (only when not waiting)
    Unsupported // the file system or platform cannot lock it
};

FileStamp fileStampOpen(int fd);
bool sameFile(const FileStamp& a, const FileStamp& b);
// Opens a folder only so that it can be locked; -1 where that is not possible.
int fileOpenFolderForLock(const char* name);
LockOutcome fileLock(int fd, bool wait);
// Closes a file or folder that was open only to be locked or read, which
// gives up its lock; nothing written can be lost, so it is never failed on
// purpose.
void fileRelease(int fd);
// Makes the data written so far durable, the file's size included.
inline bool fileSyncData(const FileCalls& files, int fd) {
    return files.syncData(files.context, fd);
}
// The size of the open file; the next write goes there. -1 on failure.
long long fileSeekEnd(int fd);
// Cuts the file back to size and sets its position there; a failed append
// cleans up with it, so it is never failed on purpose.
bool fileCutBack(int fd, long long size);
