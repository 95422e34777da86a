// A forked child that holds a whole-file lock, or a run's lock of a file,
// until it is ended.
#include "held_lock.h"

#include "text/run_lock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t forkHolder(const std::function<bool()>& take, bool& held) {
    held = false;
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (!take() || ::write(ready[1], "L", 1) != 1) {
            ::_exit(127);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char got = 0;
    held = pid > 0 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    return pid;
}

void endHolder(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

HeldLock::HeldLock(const std::string& path, bool shared) {
    asOtherUser = ::geteuid() == 0;
    pid = forkHolder(
        [&] {
            if (asOtherUser &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return false;
            }
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && ::flock(fd, shared ? LOCK_SH : LOCK_EX) == 0;
        },
        held);
}

HeldLock::~HeldLock() {
    endHolder(pid);
}

HeldRunLock::HeldRunLock(const std::string& path) {
    pid = forkHolder(
        [&] {
            static Host host; // the child's, for as long as it holds the lock
            static RunLock lock;
            return takeRunLock(host, path.c_str(), lock, nullptr).state == LockState::Held &&
                   lock.fd >= 0;
        },
        held);
}

HeldRunLock::~HeldRunLock() {
    endHolder(pid);
}
