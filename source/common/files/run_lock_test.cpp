// Taking a run's lock: a lock another process holds is waited for at most
// the run's limit, on the file and on its folder, and a lock that a process
// this one descends from holds is not waited for at all.
#include "files/run_lock.h"

#include "console_capture.h"
#include "held_lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct LockFixture {
    ScratchFolder folder;
    std::string name = folder / "log.txt";
    std::string output;
    Host host;
    RunLock lock;
    LockFixture() {
        captureOutput(host.console, output);
        chmod(folder.path.c_str(), 0755); // the holder may be another user
    }
    ~LockFixture() { releaseRunLock(lock); }
    LockFixture(const LockFixture&) = delete;
    LockFixture& operator=(const LockFixture&) = delete;
};

// The holder may be another user who can only read the file or the folder;
// while the file does not exist the folder's lock is the one waited for.
TEST(RunLock, ALockHeldByAnotherProcessIsWaitedForAtMostTheLimit) {
    for (bool fileExists : {true, false}) {
        LockFixture f;
        if (fileExists) {
            writeFile(f.name, "entry\r\n");
            chmod(f.name.c_str(), 0644);
        }
        HeldLock held(fileExists ? f.name : f.folder.path);
        ASSERT_TRUE(held.held) << fileExists;
        f.host.lockWaitMilliseconds = 300;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr), LockState::TimedOut)
            << fileExists;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << fileExists;
        EXPECT_EQ(f.output, "Waiting for another update run on " + f.name + "...\n");
        EXPECT_EQ(f.lock.fd, -1) << fileExists;
        EXPECT_EQ(f.lock.folderFd, -1) << fileExists;
        // Not even the folder is waited for longer when a replacement needs it.
        if (!fileExists) {
            EXPECT_FALSE(lockRunFolder(f.host, f.lock, f.name.c_str()));
            EXPECT_EQ(f.lock.folderFd, -1);
        }
    }
}

// The child holds the lock and starts a grandchild, which takes the lock
// with no word from its parent and a limit of a minute: it is told at once
// that the run it descends from holds it.
TEST(RunLock, ALockHeldByAProcessThisOneDescendsFromIsNotWaitedFor) {
    LockFixture f;
    writeFile(f.name, "entry\r\n");
    pid_t child = fork();
    if (child == 0) {
        RunLock outer;
        if (takeRunLock(f.host, f.name.c_str(), outer, nullptr) != LockState::Held ||
            outer.fd < 0) {
            _exit(2);
        }
        pid_t grandchild = fork();
        if (grandchild == 0) {
            Host inner;
            inner.lockWaitMilliseconds = 60000;
            RunLock nested;
            _exit(takeRunLock(inner, f.name.c_str(), nested, nullptr) == LockState::Nested ? 0 : 3);
        }
        int status = 0;
        waitpid(grandchild, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not locked, 3: not seen as nested";
}

} // namespace
