// A forked child that holds a whole-file lock until it is ended.
#include "held_lock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// The constructor waits on a pipe until the child reports its exclusive flock with one byte or
// exits; the destructor kills and reaps it, which drops the lock.
HeldLock::HeldLock(const std::string& path) {
    asOtherUser = ::geteuid() == 0;
    int ready[2];
    if (::pipe(ready) != 0) {
        return;
    }
    pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // The user changes last: after setuid the child could no longer change its groups.
        if (asOtherUser &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "L", 1) != 1) {
            ::_exit(127);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char got = 0;
    // If the child exits early, no write end remains open, so read returns 0 and held is false.
    held = pid > 0 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
}

HeldLock::~HeldLock() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}
