// Taking a run's lock: a lock file of its own beside the file (POSIX).
#include "text/run_lock.h"

#include "files/lock_holder.h"
#include "files/path_names.h"
#include "text/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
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
    consoleNote(wait.host.console, "Waiting for another update run on %s...\n", wait.name);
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
    const bool owner = info.owner == fileRunningUser() ||
                       (!isSharedFolder(file.holder) && info.owner == file.holder.owner);
    if (!info.isRegular || info.links != 1 || !owner) {
        return FileResult{FileCall::Open, EACCES};
    }
    return FileResult{};
}

// What opening the lock came to: a file to lock in fd (the lock file, its
// name then in lock.lockName, or the file itself), nothing to lock, or a
// lock file that is a name that cannot be opened.
enum class Opened { Lockable, Nothing, Refused };

// Opens the lock file, making it when missing; where the folder takes no new
// file, the file itself, when it is there. Any other failure (a device's) is
// a lock file that cannot be opened.
// The name is made first: nothing allocates between making the lock file
// and holding it, so a lack of memory cannot leave one of this run's behind.
Opened openLock(const FileCalls& files, RunLock& lock, int& fd) {
    lock.lockName = lockNameBeside(lock.file.base);
    const char* lockName = lock.lockName.c_str();
    const FileOpen made = fileOpenAt(files, lock.file.folder, lockName, OpenAt::LockBeside);
    fd = made.fd;
    if (fd >= 0) {
        lock.failure = mayHoldLockFile(files, lock.file, fd);
        return lock.failure.ok() ? Opened::Lockable : Opened::Refused;
    }
    lock.failure = made.failure;
    if (!refusedByFolder(made.failure.error)) {
        return Opened::Refused;
    }
    const FileInfo there = fileInfoAt(files, lock.file.folder, lockName);
    if (there.exists() || there.failure.error != ENOENT) {
        return Opened::Refused; // there, but not to be opened (another's, a link)
    }
    lock.failure = FileResult{};
    lock.lockName.clear();
    const FileOpen file = openFound(files, lock.file);
    fd = file.fd;
    return fd >= 0 ? Opened::Lockable : Opened::Nothing;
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
    const LockHolder holder = pid > 0 ? lockHolderOf(pid) : LockHolder::Unknown;
    if (holder != LockHolder::Unknown) {
        return holder == LockHolder::Ancestor;
    }
    return heldByParent != nullptr && stampText(fileInfoOf(files, fd)) == heldByParent;
}

// Once locked: the lock's name still names the file locked (its holder did
// not remove it before letting go). Failed with NAME_MOVED when not, so the
// run looks again; failed with the reason where that cannot be told.
FileResult lockStillNamed(const FileCalls& files, const RunLock& lock, int fd) {
    if (lock.lockName.empty()) {
        return FileResult{}; // the file itself, which its name is checked for next
    }
    const FileInfo held = fileInfoOf(files, fd);
    const FileInfo named = fileInfoAt(files, lock.file.folder, lock.lockName.c_str());
    if (!held.exists() || (!named.exists() && named.failure.error != ENOENT)) {
        return held.exists() ? named.failure : held.failure;
    }
    if (named.isLink || !isSameFile(named, held)) {
        return FileResult{FileCall::Stat, NAME_MOVED};
    }
    return FileResult{};
}

// The holder's number in its lock file, for a nested run to read. Where it
// cannot be written, the lock holds all the same; a nested run is then told
// by the word its parent passes on.
void nameHolder(const FileCalls& files, const RunLock& lock) {
    if (lock.lockName.empty()) {
        return;
    }
    const std::string text = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (fileTruncate(files, lock.fd).ok() && fileRewind(files, lock.fd).ok()) {
        fileWriteAll(files, lock.fd, text.data(), text.size());
    }
}

} // namespace

LockState takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent) {
    Wait wait{host, name};
    for (;;) {
        lock.lockName.clear();
        const FileInfo& there = lock.file.info;
        if (!findNamed(host.files, name, lock.file) || lock.file.own >= 0 ||
            (there.exists() && !there.isRegular)) {
            return LockState::Held; // a name not found, a descriptor, device or FIFO
        }
        HeldDescriptor held{host.files};
        const Opened opened = openLock(host.files, lock, held.fd);
        if (opened != Opened::Lockable) {
            lock.lockName.clear();
            return opened == Opened::Refused ? LockState::Refused : LockState::Held;
        }
        const LockOutcome outcome = fileLock(host.files, held.fd, false);
        if (outcome == LockOutcome::Unsupported) {
            lock.lockName.clear();
            return LockState::Held;
        }
        if (outcome == LockOutcome::Busy) {
            if (heldByAncestor(host.files, lock, held.fd, heldByParent)) {
                return LockState::Nested;
            }
            if (!lockWaiting(wait, held.fd)) {
                return LockState::TimedOut;
            }
        }
        lock.failure = lockStillNamed(host.files, lock, held.fd);
        if (lock.failure.ok()) {
            // The lock is this run's now; the file's name must still name
            // the file found (a killed holder may have replaced it).
            lock.fd = held.handOver();
            lock.failure = stillFound(host.files, lock.file);
            if (lock.failure.ok()) {
                nameHolder(host.files, lock);
                removeLeftovers(host.files, lock.file);
                return LockState::Held;
            }
            releaseRunLock(host.files, lock);
        }
        lock.lockName.clear();
        if (lock.failure.error != NAME_MOVED) {
            return LockState::Refused;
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
