// Locks on POSIX systems: flock.
#include "files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Takes an exclusive whole-file flock on a descriptor and gives it up by closing that descriptor.
int fileOpenFolderForLock(const char* name) {
    return ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LockOutcome fileLock(int fd, bool wait) {
    int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    while (::flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK) {
            return LockOutcome::Busy;
        }
        // A signal can interrupt the wait with EINTR; the loop then asks for the lock again.
        if (errno != EINTR) {
            return LockOutcome::Unsupported;
        }
    }
    return LockOutcome::Locked;
}

void fileRelease(int fd) {
    ::close(fd);
}
