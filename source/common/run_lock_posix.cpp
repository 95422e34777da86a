// Taking a run's lock on a file, with its folder locked meanwhile (POSIX).
#include "run_lock.h"

#include "path_names.h"

#include <cerrno>

namespace {

void printWaiting(Host& host, const char* name, bool& waited) {
    if (!waited) {
        consolePrint(host.console, "Waiting for another update run on %s...\n", name);
        waited = true;
    }
}

// Locks the folder of name, waiting while another run holds it; -1 where
// the folder cannot be locked.
int lockFolderOf(Host& host, const char* name, bool& waited) {
    int folder = fileOpenFolderForLock(folderOf(name).c_str());
    if (folder < 0) {
        return -1;
    }
    if (fileLock(folder, false) == LockOutcome::Busy) {
        printWaiting(host, name, waited);
        fileLock(folder, true);
    }
    return folder;
}

enum class Try { Locked, Missing, Unopened, Busy };

// One try with the folder held: opens the file and locks it without waiting.
Try tryFile(Host& host, const char* name, RunLock& lock, int& fd) {
    fd = openNamed(host.files, name, lock.file);
    if (fd < 0) {
        return errno == ENOENT ? Try::Missing : Try::Unopened;
    }
    if (fileLock(fd, false) == LockOutcome::Busy) {
        return Try::Busy;
    }
    // A run without the folder's lock (Windows) may have replaced it.
    if (stillFound(host.files, lock.file)) {
        return Try::Locked;
    }
    const bool moved = errno == NAME_MOVED;
    fileRelease(fd);
    fd = -1;
    return moved ? Try::Busy : Try::Unopened;
}

} // namespace

LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    bool waited = false;
    for (;;) {
        const FileInfo& there = lock.file.info;
        if (findNamed(host.files, name, lock.file) && there.exists && !there.isRegular) {
            return LockState::Held; // a device or FIFO is not locked, nor opened here
        }
        if (lock.file.own >= 0 || !lock.file.found) {
            return LockState::Held; // the program's own descriptor, or a name not found
        }
        int folder = lockFolderOf(host, name, waited);
        int fd = -1;
        Try got = tryFile(host, name, lock, fd);
        if (got == Try::Missing && folder >= 0) {
            lock.folderFd = folder; // kept until the file is made or the run ends
            return LockState::Held;
        }
        if (folder >= 0) {
            fileRelease(folder);
        }
        if (got != Try::Busy) {
            lock.fd = fd;
            return LockState::Held;
        }
        if (fd < 0) {
            continue;
        }
        if (heldByParent != nullptr && stampText(fileStampOpen(fd)) == heldByParent) {
            fileRelease(fd);
            return LockState::Nested;
        }
        printWaiting(host, name, waited);
        fileLock(fd, true);
        fileRelease(fd); // looked at again with the folder held
    }
}

void lockRunFolder(RunLock& lock, const char* name) {
    if (lock.folderFd < 0) {
        int folder = fileOpenFolderForLock(folderOf(name).c_str());
        if (folder >= 0) {
            fileLock(folder, true);
        }
        lock.folderFd = folder;
    }
}

void moveRunLock(RunLock& lock, int fd) {
    if (fd >= 0) {
        fileLock(fd, false);
    }
    if (lock.fd >= 0 && lock.fd != fd) {
        fileRelease(lock.fd);
    }
    lock.fd = fd;
    releaseFolderLock(lock);
}

void releaseFolderLock(RunLock& lock) {
    if (lock.folderFd >= 0) {
        fileRelease(lock.folderFd);
        lock.folderFd = -1;
    }
}

void releaseRunLock(RunLock& lock) {
    moveRunLock(lock, -1);
}

// The lock sits on the open file, which therefore stays open.
void runLockLoaded(RunLock&) {}
