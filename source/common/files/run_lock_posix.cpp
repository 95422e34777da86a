// Taking a run's lock on a file, with its folder locked meanwhile (POSIX).
#include "files/run_lock.h"

#include "files/lock_holder.h"
#include "files/path_names.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The longest pause between two tries of a lock another run holds.
constexpr long long LONGEST_PAUSE_NANOSECONDS = 10000000;

// A run's wait for a lock: all its waits together end at one deadline on
// the run's clock, set when it first has to wait, which is when it says so.
struct Wait {
    Host& host;
    const char* name;
    bool announced = true;   // whether it prints the waiting line
    long long deadline = -1; // on the clock, in nanoseconds; -1: not waiting yet
};

// The first wait of a run says so and sets the deadline of all its waits.
void startWaiting(Wait& wait) {
    if (wait.deadline >= 0) {
        return;
    }
    if (wait.announced) {
        consoleNote(wait.host.console, "Waiting for another update run on %s...\n", wait.name);
    }
    wait.deadline = clockSteadyTime(wait.host.clock) + LOCK_WAIT_MILLISECONDS * 1000000LL;
}

// Locks fd, trying again and again while another open file holds it, until
// the wait's deadline; false when that passed first.
bool lockWaiting(Wait& wait, int fd) {
    for (long long pause = 1000000;; pause = std::min(pause * 2, LONGEST_PAUSE_NANOSECONDS)) {
        if (fileLock(wait.host.files, fd, false) != LockOutcome::Busy) {
            return true;
        }
        startWaiting(wait);
        const long long left = wait.deadline - clockSteadyTime(wait.host.clock);
        if (left <= 0) {
            return false;
        }
        clockSleep(wait.host.clock, std::min(pause, left));
    }
}

// A descriptor held (and locked) while the lock is taken, released when
// the try ends, however it ends (a lack of memory on the way included),
// unless it was handed over to the run's lock.
struct HeldDescriptor {
    const FileCalls& files;
    int fd = -1;
    explicit HeldDescriptor(const FileCalls& calls) : files(calls) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() { release(); }
    void release() {
        if (fd >= 0) {
            fileRelease(files, fd);
            fd = -1;
        }
    }
    int handOver() { return std::exchange(fd, -1); }
};

// Locks the folder of name into folder (-1 where it cannot be locked);
// false when another holder kept it past the wait's deadline.
bool lockFolderOf(Wait& wait, const char* name, int& folder) {
    const FileCalls& files = wait.host.files;
    folder = fileOpenFolderForLock(files, folderOf(name).c_str());
    if (folder >= 0 && !lockWaiting(wait, folder)) {
        fileRelease(files, folder);
        folder = -1;
        return false;
    }
    return true;
}

// What one try at the file's lock came to: locked; no file of the name;
// a file that could not be opened; a lock another run holds (or a name that
// moved meanwhile), so the run waits and looks again.
enum class FileLockResult { Locked, Missing, Unopened, Busy };

// One try with the folder held: opens the file and locks it without waiting.
FileLockResult openAndLockFile(Host& host, const char* name, RunLock& lock, int& fd) {
    const FileOpen opened = openNamed(host.files, name, lock.file);
    fd = opened.fd;
    lock.opened = opened.failure;
    if (fd < 0) {
        return opened.failure.error == ENOENT ? FileLockResult::Missing : FileLockResult::Unopened;
    }
    if (fileLock(host.files, fd, false) == LockOutcome::Busy) {
        return FileLockResult::Busy;
    }
    // A run without the folder's lock (Windows) may have replaced it.
    const FileResult still = stillFound(host.files, lock.file);
    if (still.ok()) {
        return FileLockResult::Locked;
    }
    fileRelease(host.files, fd);
    fd = -1;
    lock.opened = still;
    return still.error == NAME_MOVED ? FileLockResult::Busy : FileLockResult::Unopened;
}

// The file fd is held by a run that this one was started by: as the system
// says, or where it does not, as the parent run passed on.
bool heldByAncestor(const FileCalls& files, int fd, const char* heldByParent) {
    const FileInfo file = fileInfoOf(files, fd);
    const LockHolder holder = lockHolderOf(file);
    if (holder != LockHolder::Unknown) {
        return holder == LockHolder::Ancestor;
    }
    return heldByParent != nullptr && stampText(file) == heldByParent;
}

} // namespace

LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    Wait wait{host, name};
    for (;;) {
        const FileInfo& there = lock.file.info;
        if (findNamed(host.files, name, lock.file) && there.exists() && !there.isRegular) {
            return LockState::Held; // a device or FIFO is not locked, nor opened here
        }
        if (lock.file.own >= 0 || !lock.file.found) {
            return LockState::Held; // the program's own descriptor, or a name not found
        }
        HeldDescriptor folder{host.files};
        if (!lockFolderOf(wait, name, folder.fd)) {
            return LockState::TimedOut;
        }
        HeldDescriptor file{host.files};
        const FileLockResult got = openAndLockFile(host, name, lock, file.fd);
        if (got == FileLockResult::Missing && folder.fd >= 0) {
            lock.folderFd = folder.handOver(); // kept until the file is made or the run ends
            return LockState::Held;
        }
        folder.release();
        if (got != FileLockResult::Busy) {
            lock.fd = file.handOver();
            return LockState::Held;
        }
        if (file.fd < 0) {
            continue;
        }
        if (heldByAncestor(host.files, file.fd, heldByParent)) {
            return LockState::Nested;
        }
        const bool locked = lockWaiting(wait, file.fd);
        file.release(); // looked at again with the folder held
        if (!locked) {
            return LockState::TimedOut;
        }
    }
}

// Other runs hold the folder for a moment only, so this wait says nothing.
bool lockRunFolder(Host& host, RunLock& lock, const char* name) {
    if (lock.folderFd >= 0) {
        return true;
    }
    Wait wait{host, name, false};
    return lockFolderOf(wait, name, lock.folderFd);
}

void moveRunLock(const FileCalls& files, RunLock& lock, int fd) {
    if (fd >= 0) {
        fileLock(files, fd, false);
    }
    if (lock.fd >= 0 && lock.fd != fd) {
        fileRelease(files, lock.fd);
    }
    lock.fd = fd;
    releaseFolderLock(files, lock);
}

void releaseFolderLock(const FileCalls& files, RunLock& lock) {
    if (lock.folderFd >= 0) {
        fileRelease(files, lock.folderFd);
        lock.folderFd = -1;
    }
}

void releaseRunLock(const FileCalls& files, RunLock& lock) {
    moveRunLock(files, lock, -1);
}

// The lock sits on the open file, which therefore stays open.
void runLockLoaded(const FileCalls&, RunLock&) {}
