// Taking a run's lock on a file, or on its folder while it does not exist.
#include "run_lock.h"

#include <cerrno>

namespace {

#ifdef _WIN32
const char* const SEPARATORS = "\\/";
#else
const char* const SEPARATORS = "/";
#endif

std::string folderOf(const std::string& name) {
    std::size_t slash = name.find_last_of(SEPARATORS);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
}

// Locks fd, waiting when another run holds it; prints the waiting line the
// first time a run waits. False when the lock is the parent run's.
bool lockWaiting(Host& host, const char* name, int fd, const char* heldByParent, bool& waited) {
    if (fileLock(fd, false) != LockOutcome::Busy) {
        return true;
    }
    if (heldByParent != nullptr && stampText(fileStampOpen(fd)) == heldByParent) {
        return false;
    }
    if (!waited) {
        consolePrint(host.console, "Waiting for another update run on %s...\n", {name});
        waited = true;
    }
    fileLock(fd, true);
    return true;
}

// The file is missing: locks its folder. True when the file is still missing
// with the folder locked (or no folder can be locked); false when the file
// has appeared meanwhile and must be locked instead.
bool lockFolder(Host& host, const char* name, RunLock& lock, bool& waited) {
    int folder = fileOpenFolder(folderOf(name).c_str());
    if (folder < 0) {
        return true;
    }
    lockWaiting(host, name, folder, nullptr, waited);
    if (fileStampOf(name).known) {
        fileRelease(folder);
        return false;
    }
    lock.folderFd = folder;
    return true;
}

} // namespace

std::string stampText(const FileStamp& stamp) {
    return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    bool waited = false;
    for (;;) {
        FileStamp there = fileStampOf(name);
        if (there.known && !there.regular) {
            return LockState::Held; // a device or FIFO is not locked, nor opened here
        }
        int fd = fileOpenRead(host.files, name);
        if (fd < 0) {
            if (errno != ENOENT || lockFolder(host, name, lock, waited)) {
                return LockState::Held;
            }
            continue;
        }
        if (!lockWaiting(host, name, fd, heldByParent, waited)) {
            fileRelease(fd);
            return LockState::Nested;
        }
        // A run that held the lock may have put a new file in its place.
        if (sameFile(fileStampOpen(fd), fileStampOf(name))) {
            lock.fd = fd;
            return LockState::Held;
        }
        fileRelease(fd);
    }
}

void moveRunLock(RunLock& lock, int fd) {
    if (lock.fd >= 0 && lock.fd != fd) {
        fileRelease(lock.fd);
    }
    if (lock.folderFd >= 0) {
        fileRelease(lock.folderFd);
        lock.folderFd = -1;
    }
    lock.fd = fd;
}

void releaseRunLock(RunLock& lock) {
    moveRunLock(lock, -1);
}
