// Taking a run's lock: a lock file of its own beside the file (POSIX).
#include "text/run_lock.h"

#include "console/common_texts.h"
#include "files/file_append.h"
#include "files/lock_holder.h"
#include "files/path_names.h"
#include "text/safe_write.h"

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
    long long deadline = -1; // on the clock, in nanoseconds; -1: not waiting yet
};

// The first wait of a run says so and sets the deadline of all its waits.
void startWaiting(Wait& wait) {
    if (wait.deadline >= 0) {
        return;
    }
    consoleNote(wait.host.console, COMMON_WAITING_FOR_LOCK, wait.name);
    wait.deadline = clockSteadyTime(wait.host.clock) + LOCK_WAIT_MILLISECONDS * 1000000LL;
}

// Locks fd, trying again and again while another open file holds it, until
// the wait's deadline; false when that passed first.
bool lockWaiting(Wait& wait, int fd) {
    for (long long pause = 1000000;; pause = std::min(pause * 2, LONGEST_PAUSE_NANOSECONDS)) {
        if (!lockIsBusy(fileLock(wait.host.files, fd, false))) {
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
    ~HeldDescriptor() {
        if (fd >= 0) {
            fileRelease(files, fd);
        }
    }
    int handOver() { return std::exchange(fd, -1); }
};

// A lock file may be held when it is a plain file of one name and the
// running user's, or, in a folder no other user may write, its owner's: no
// one else can then open it, and nothing else is written by its holder.
FileResult mayHoldLockFile(const FileCalls& files, const NamedFile& file, int fd) {
    const FileInfo info = fileInfoOf(files, fd);
    if (!info.exists()) {
        return info.failure;
    }
    const bool owner = info.owner == fileRunningUser(files) ||
                       (!isSharedFolder(file.enclosing) && info.owner == file.enclosing.owner);
    if (!info.isRegular || info.links != 1 || !owner) {
        return FileResult{FileCall::Open, EACCES};
    }
    return FileResult{};
}

// Opens the lock file into fd, making it when missing; where the folder
// takes no new file, the file itself, when it is there (then lock.lockName is
// empty). Failed when the lock file is a name that cannot be opened: any
// failure but the folder's refusal (a device's), or a lock file there that
// may not be held. Ok with fd -1: there is nothing to lock.
// The name is made first: nothing allocates between making the lock file
// and holding it, so a lack of memory cannot leave one of this run's behind.
FileResult openLock(const FileCalls& files, RunLock& lock, int& fd) {
    lock.lockName = lockNameBeside(lock.file.base);
    const char* lockName = lock.lockName.c_str();
    const FileOpen made = fileOpenAt(files, lock.file.folder, lockName, OpenAt::LockBeside);
    fd = made.fd;
    if (fd >= 0) {
        return mayHoldLockFile(files, lock.file, fd);
    }
    if (!refusedByFolder(made.failure.error)) {
        return made.failure;
    }
    const FileInfo there = fileInfoAt(files, lock.file.folder, lockName);
    if (there.exists() || there.failure.error != ENOENT) {
        return made.failure; // there, but not to be opened (another's, a link)
    }
    lock.lockName.clear();
    fd = openFound(files, lock.file).fd;
    return FileResult{};
}

// The process number the lock file names; 0 when it names none.
long holderNamedIn(const FileCalls& files, int fd) {
    char text[24];
    const FileResult rewound = fileRewind(files, fd);
    const FileRead got = rewound.ok() ? fileRead(files, fd, text, sizeof text) : FileRead{};
    long pid = 0;
    for (std::size_t at = 0; at < got.count && text[at] != '\n'; at++) {
        if (text[at] < '0' || text[at] > '9' || pid > 100000000) {
            return 0;
        }
        pid = pid * 10 + (text[at] - '0');
    }
    return pid;
}

// The lock open as fd is held by a run that this one was started by: as
// its lock file says and the system tells, or where it does not, as the
// parent run passed on.
bool heldByAncestor(const FileCalls& files, const RunLock& lock, int fd, const char* heldByParent) {
    const long pid = lock.lockName.empty() ? 0 : holderNamedIn(files, fd);
    const LockHolder holder = pid > 0 ? lockHolderOf(files, pid) : LockHolder::Unknown;
    if (holder != LockHolder::Unknown) {
        return holder == LockHolder::Ancestor;
    }
    return heldByParent != nullptr && stampText(fileInfoOf(files, fd)) == heldByParent;
}

// Once locked: the lock's name still names the file locked (its holder did
// not remove it before letting go), and held is what the lock file is.
// Failed with nameMoved set when not, so the run looks again; failed with
// the reason where that cannot be told.
FileResult lockStillNamed(const FileCalls& files, const RunLock& lock, int fd, FileInfo& held) {
    if (lock.lockName.empty()) {
        return FileResult{}; // the file itself, which its name is checked for next
    }
    held = fileInfoOf(files, fd);
    const FileInfo named = fileInfoAt(files, lock.file.folder, lock.lockName.c_str());
    if (!held.exists() || (!named.exists() && named.failure.error != ENOENT)) {
        return held.exists() ? named.failure : held.failure;
    }
    if (named.isLink || !isSameFile(named, held)) {
        return nameMovedFailure();
    }
    return FileResult{};
}

// The holder's number in its lock file, for a nested run to read. Where it
// cannot be written, the lock holds all the same; a nested run is then told
// by the word its parent passes on. An empty lock file (one this run made)
// is only written, never emptied first: on ext4 a file emptied and then
// written is pushed to the disk when it is closed, and the run's last close
// would wait for that write, and for the disk to discard the block again,
// of a file it has just removed. One a killed run left (held, as it is now)
// is written over from its start and cut back to the number.
void nameHolder(const FileCalls& files, const RunLock& lock, const FileInfo& held) {
    if (lock.lockName.empty()) {
        return;
    }
    const std::string text = std::to_string(files.processId(files.context)) + "\n";
    if (held.size == 0) {
        fileWriteAll(files, lock.fd, text.data(), text.size());
    } else if (fileRewind(files, lock.fd).ok() &&
               fileWriteAll(files, lock.fd, text.data(), text.size()).ok()) {
        fileCutBack(files, lock.fd, static_cast<long long>(text.size()));
    }
}

} // namespace

// Each try finds the name anew; a lock file its holder removed before it let
// go is tried again.
LockTaken takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    Wait wait{host, name};
    for (;;) {
        lock.lockName.clear();
        const FileInfo& there = lock.file.info;
        if (!findNamed(host.files, name, lock.file).ok() || lock.file.own >= 0 ||
            (there.exists() && !there.isRegular)) {
            return LockTaken{}; // a name not found, a descriptor, device or FIFO
        }
        HeldDescriptor held{host.files};
        const FileResult opened = openLock(host.files, lock, held.fd);
        if (!opened.ok() || held.fd < 0) {
            lock.lockName.clear();
            return opened.ok() ? LockTaken{} : LockTaken{LockState::Refused, opened};
        }
        const FileResult locked = fileLock(host.files, held.fd, false);
        if (!locked.ok() && !lockIsBusy(locked)) {
            lock.lockName.clear();
            return LockTaken{}; // the file system cannot lock it
        }
        if (!locked.ok()) {
            if (heldByAncestor(host.files, lock, held.fd, heldByParent)) {
                return lockNested();
            }
            if (!lockWaiting(wait, held.fd)) {
                return lockTimedOut();
            }
        }
        FileInfo lockFile;
        FileResult still = lockStillNamed(host.files, lock, held.fd, lockFile);
        if (still.ok()) {
            // The lock is this run's now; the file's name must still name
            // the file found (a killed holder may have replaced it).
            lock.fd = held.handOver();
            still = stillFound(host.files, lock.file);
            if (still.ok()) {
                nameHolder(host.files, lock, lockFile);
                removeLeftovers(host.files, lock.file);
                return LockTaken{};
            }
            releaseRunLock(host.files, lock);
        }
        lock.lockName.clear();
        if (!still.nameMoved) {
            return LockTaken{LockState::Refused, still};
        }
    }
}

std::string heldLockText(const FileCalls& files, const RunLock& lock) {
    return lock.fd >= 0 ? stampText(fileInfoOf(files, lock.fd)) : std::string();
}

// A lock file that cannot be removed stays, to be taken over by the next run.
void releaseRunLock(const FileCalls& files, RunLock& lock) {
    if (lock.fd < 0) {
        return;
    }
    if (!lock.lockName.empty()) {
        fileRemoveAt(files, lock.file.folder, lock.lockName.c_str());
    }
    fileRelease(files, lock.fd);
    lock.fd = -1;
    lock.lockName.clear();
}
