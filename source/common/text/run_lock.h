// One run at a time on the file a run rewrites (tsy's log, vln's output).
//
// The lock is a lock file of its own beside the file: ".NAME.lock" in the
// folder the name was found in, the running user's, mode 0600, so that no
// other user can open it, let alone hold it (a reader of the file or of its
// folder holds nothing that a run waits for). A run opens it (making it when
// it is missing), locks it (an flock, which dies with its process), and then
// checks that the name still names the file it locked: a run that ended
// meanwhile removed it, and then the run tries again. The holder writes its
// process number into it, removes it while it still holds it, and only then
// lets go, so no two runs ever hold the lock of one name. The lock file stays
// put while the file is replaced, so no lock has to move. A lock file that
// is not the running user's (in a folder no other user may write, not its
// owner's either), or not a plain file of one name, is a name that cannot be
// opened. Only where no file can be made beside it (a folder the user may
// not write, where the file is rewritten in place) is the file itself locked.
// After every wait the name is looked at again. Where nothing can be locked
// (a file system without locks, a name that is not a regular file) the run
// goes on unlocked. A run killed while it holds the lock leaves the lock
// file, which the next run takes over and removes.
//
// A run waits at most LOCK_WAIT_MILLISECONDS in all, by its clock
// (host.clock), then gives up without having touched anything. A run started,
// at any depth, by a run that holds the lock would wait for its own parent:
// the lock file names its holder, and when that is a process this one
// descends from (lock_holder.h), the lock is not waited for; where the system
// does not tell, the parent run's word (heldByParent) does.
//
// Once the lock is held, the leftovers of killed runs beside the file are
// removed (removeLeftovers, safe_write.h).
//
// On Windows a file that is open cannot be renamed over, so there the lock is
// a named one, made from the file's full name, which also dies with its
// process.
#pragma once

#include "files/file_lock.h"
#include "files/named_file.h"
#include "run/host.h"

#include <cerrno>
#include <string>

// A run waits at most this long for the lock of the file it writes.
constexpr long LOCK_WAIT_MILLISECONDS = 30000;

struct RunLock {
    NamedFile file;        // what the name was found to be when the lock was taken
    int fd = -1;           // the locked lock file (or the file itself); -1: none
    std::string lockName;  // the lock file's name in file.folder (Windows: the named
                           // lock's); empty: none held
    void* named = nullptr; // Windows: the named lock held; nullptr: none
};

enum class LockState {
    Held,     // the lock is held, or nothing could be locked
    Nested,   // the file is held by a run this one was started by
    TimedOut, // another run held it for all the time a run waits
    Refused,  // the lock file is a name that cannot be opened
};

// What taking the lock came to, and on any state but Held why: the lock that
// would be waited for in vain (Nested: EBUSY), the lock another run kept
// (TimedOut: EWOULDBLOCK), or the call that failed on the lock file (Refused).
struct LockTaken {
    LockState state = LockState::Held;
    FileResult failure;
};

// Takes the lock of name, found link by link (named_file.h) and kept in
// lock.file; where the name cannot be found, lock.file.failure says why and
// nothing is locked. A run that has to wait prints "Waiting for another
// update run on %s...\n" with the name once. A lock whose holder is a process
// this one descends from is never waited for, since it would never come
// free; where the system does not name the holder, heldByParent, when not
// null, is the text (heldLockText) of the lock that the run which started
// this one holds, as that run passed it on.
LockTaken takeRunLock(Host& host, const char* name, RunLock& lock, const char* heldByParent);
// A lock held by a run that waits for this one.
inline LockTaken lockNested() {
    return LockTaken{LockState::Nested, FileResult{FileCall::Lock, EBUSY}};
}
// A lock another run held for all the time a run waits.
inline LockTaken lockTimedOut() {
    return LockTaken{LockState::TimedOut, FileResult{FileCall::Lock, EWOULDBLOCK}};
}
// How a run names the lock it holds to the runs it starts; empty when it
// holds none.
std::string heldLockText(const FileCalls& files, const RunLock& lock);
// Removes the lock file (while still holding it) and lets the lock go.
void releaseRunLock(const FileCalls& files, RunLock& lock);
// "device:inode", how a parent run names the lock file it holds.
inline std::string stampText(const FileInfo& stamp) {
    return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}
