// A lock on a file or folder held by another process for as long as a test
// needs it: a forked child that locks it and waits to be ended. Where the
// test runs as root the child runs as the unprivileged user 65534, as a user
// who can only read the file would; otherwise as the same user.
#pragma once

#include <string>
#include <sys/types.h>

struct HeldLock {
    pid_t pid = -1;
    bool held = false;        // the child has the lock
    bool asOtherUser = false; // and runs as user 65534
    // The path must be readable by user 65534 where the test runs as root.
    explicit HeldLock(const std::string& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};
