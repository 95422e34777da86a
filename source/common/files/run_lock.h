// One run at a time on the file a run rewrites (tsy's log, vln's output).
//
// The lock sits on the file itself while it exists, so no lock file is ever
// left behind. A run replaces the file by a rename, so the file's lock alone
// would let a third run lock the new file before its maker does; therefore
// a file's lock is taken, and a new file that takes the name is locked by
// its maker, only while the folder is locked too, which is held for a moment
// only, never while a command runs and never while waiting for a file. While
// the file does not exist the run keeps its folder locked, until it has made
// the file or ends. After every wait the name is looked at again. Every lock
// dies with its process. Where nothing can be locked (no folder, a file
// system without locks, a name that is not a regular file) the run goes on
// unlocked.
//
// Anyone who may read a file or its folder can lock it, so no wait is for
// ever: a run waits at most LOCK_WAIT_MILLISECONDS in all, by its clock
// (host.clock), then gives up without having touched anything. A run started, at any depth,
// by a run that holds the lock would wait for its own parent: the system
// names the lock's holder (lock_holder.h), and when that is a process this
// one descends from, the lock is not waited for.
//
// On Windows a file that is open cannot be renamed over, so there the lock is
// a named one, made from the file's full name, which also dies with its
// process; the file is open only while it is read (runLockLoaded closes it).
#pragma once

#include "files/file_lock.h"
#include "files/named_file.h"
#include "run/host.h"

#include <string>

// A run waits at most this long for the lock of the file it writes.
constexpr long LOCK_WAIT_MILLISECONDS = 30000;

struct RunLock {
    NamedFile file;        // what the name was found to be when the lock was taken
    int fd = -1;           // the locked file, open from its start; -1: none
    FileResult opened;     // why fd is -1 when the file could not be opened
    int folderFd = -1;     // the locked folder, while it is held; -1: none
    void* named = nullptr; // Windows: the named lock held; nullptr: none
};

enum class LockState {
    Held,     // the file or its folder is locked, or nothing could be
    Nested,   // the file is held by a run this one was started by
    TimedOut, // another run held it for all the time a run waits
};

// Takes the lock of name, found link by link (named_file.h) and kept in
// lock.file; where the name cannot be found, lock.file says why and nothing
// is locked. A run that has to wait prints "Waiting for another update run
// on %s...\n" with the name once. A lock whose holder is a process this one
// descends from is never waited for, since it would never come free; where
// the system does not name the holder, heldByParent, when not null, is the
// stamp text (stampText) of the file that the run which started this one
// holds, as that run passed it on.
LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent);
// Locks the folder of name for a moment, unless it is held already: around a
// replacement whose new file is then locked by moveRunLock. False when
// another holder kept it for all the time a run waits.
bool lockRunFolder(Host& host, RunLock& lock, const char* name);
// The file that now has the name is fd: it is locked, the lock moves to it,
// and the older lock and the folder's are given up.
void moveRunLock(const FileCalls& files, RunLock& lock, int fd);
void releaseFolderLock(const FileCalls& files, RunLock& lock);
// The run needs the locked file open no more (tsy has read it; vln reads
// its source apart): where the lock does not need it open (Windows), it is
// closed now, so that a new file can take its name.
void runLockLoaded(const FileCalls& files, RunLock& lock);
void releaseRunLock(const FileCalls& files, RunLock& lock);
// "device:inode", how a parent run names the file it holds.
inline std::string stampText(const FileInfo& stamp) {
    return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}
