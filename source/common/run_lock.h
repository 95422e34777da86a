// One run at a time on the file a run rewrites (tsy's log, vln's output).
//
// The lock sits on the file itself while it exists, so no lock file is ever
// left behind; the file is replaced by a rename, so after every wait the name
// is looked at again and, when it names another file now, that one is locked
// instead. While the file does not exist the run locks its folder, until the
// run has made the file (locked before it took the name) or ends; a run never
// starts a command while it holds a folder. Every lock dies with its process.
// Where nothing can be locked (no folder, a file system without locks, a
// name that is no regular file) the run goes on unlocked.
#pragma once

#include "file_lock.h"
#include "host.h"

#include <string>

struct RunLock {
    int fd = -1;       // the locked file, open for reading from its start; -1: none
    int folderFd = -1; // the locked folder while the file does not exist
};

enum class LockState {
    Held,   // the file or its folder is locked, or nothing could be
    Nested, // the file is held by the run named by heldByParent
};

// Takes the lock of name. A run that has to wait prints "Waiting for another
// update run on %s...\n" with the name once. heldByParent, when not null, is
// the stamp text (stampText) of the file that the run which started this one
// holds: that lock is never waited for, since it would never come free.
LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent);
// The file that now has the name is fd, locked already: the lock moves to it
// and the older locks are given up.
void moveRunLock(RunLock& lock, int fd);
void releaseRunLock(RunLock& lock);
// "device:inode", how a parent run names the file it holds.
std::string stampText(const FileStamp& stamp);
