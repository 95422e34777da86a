// A lock on a file or folder held by another process for as long as a test
// needs it: a forked child that locks it and waits to be ended. Where the
// test runs as root the child runs as the unprivileged user 65534, as a user
// who can only read the file would; otherwise as the same user. With shared
// set the lock is a shared one, as many readers may hold at once. A run's
// own lock of a file (run_lock.h) is held the same way by HeldRunLock.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Forks a child that runs take (which takes what it is to hold), tells the
// parent when that went well, and then waits to be ended; the child, with
// held set when it said so. endHolder ends it and waits for it.
pid_t forkHolder(const std::function<bool()>& take, bool& held);
void endHolder(pid_t pid);

struct HeldLock {
    pid_t pid = -1;
    bool held = false;        // the child has the lock
    bool asOtherUser = false; // and runs as user 65534
    // The path must be readable by user 65534 where the test runs as root.
    explicit HeldLock(const std::string& path, bool shared = false);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

struct HeldRunLock {
    pid_t pid = -1;
    bool held = false; // the child holds the run's lock of the file
    explicit HeldRunLock(const std::string& path);
    ~HeldRunLock();
    HeldRunLock(const HeldRunLock&) = delete;
    HeldRunLock& operator=(const HeldRunLock&) = delete;
};
