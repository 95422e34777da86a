// Taking a run's lock: a lock another process holds is waited for at most
// the run's limit, by the run's clock, on the file and on its folder, and a
// lock that a process this one descends from holds is not waited for at all;
// where the system cannot lock, the run goes on unlocked.
#include "files/run_lock.h"

#include "clock_plan.h"
#include "console_capture.h"
#include "counting_new.h"
#include "file_faults.h"
#include "held_lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct LockFixture {
    ScratchFolder folder;
    std::string name = folder / "log.txt";
    std::string output;
    ClockPlan clock;
    Host host;
    RunLock lock;
    LockFixture() {
        captureOutput(host.console, output);
        host.clock = plannedClock(clock);
        chmod(folder.path.c_str(), 0755); // the holder may be another user
    }
    ~LockFixture() { releaseRunLock(host.files, lock); }
    LockFixture(const LockFixture&) = delete;
    LockFixture& operator=(const LockFixture&) = delete;
};

// The holder may be another user who can only read the file or the folder;
// while the file does not exist the folder's lock is the one waited for. The
// run's clock lets the whole limit pass without a real wait, and every pause
// between two tries is at most 10 ms.
TEST(RunLock, ALockHeldByAnotherProcessIsWaitedForAtMostTheLimit) {
    for (bool fileExists : {true, false}) {
        LockFixture f;
        if (fileExists) {
            writeFile(f.name, "entry\r\n");
            chmod(f.name.c_str(), 0644);
        }
        HeldLock held(fileExists ? f.name : f.folder.path);
        ASSERT_TRUE(held.held) << fileExists;
        EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr), LockState::TimedOut)
            << fileExists;
        EXPECT_EQ(sleptInAll(f.clock), LOCK_WAIT_MILLISECONDS * 1000000LL) << fileExists;
        EXPECT_LE(*std::max_element(f.clock.slept.begin(), f.clock.slept.end()), 10000000)
            << fileExists;
        EXPECT_EQ(f.output, "Waiting for another update run on " + f.name + "...\n");
        EXPECT_EQ(f.lock.fd, -1) << fileExists;
        EXPECT_EQ(f.lock.folderFd, -1) << fileExists;
        // Not even the folder is waited for longer when a replacement needs it.
        if (!fileExists) {
            const long long before = sleptInAll(f.clock);
            EXPECT_FALSE(lockRunFolder(f.host, f.lock, f.name.c_str()));
            EXPECT_EQ(f.lock.folderFd, -1);
            EXPECT_EQ(sleptInAll(f.clock) - before, LOCK_WAIT_MILLISECONDS * 1000000LL);
        }
    }
}

// The child holds the lock and starts a grandchild, which takes the lock
// with no word from its parent on the system's clock: it is told at once,
// without a wait, that the run it descends from holds it.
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

// A file system without locks fails each call of taking one in turn (the
// folder's open for its lock, the folder's lock, the file's lock): the run takes that for
// a lock it cannot have and goes on at once, saying nothing, with the file
// open for it.
TEST(RunLock, ALockTheSystemCannotGiveIsNotWaitedFor) {
    for (long failAt = 1; failAt <= 3; failAt++) {
        FileFaults faults; // outlives the fixture, whose end releases the lock through it
        LockFixture f;
        writeFile(f.name, "entry\r\n");
        faults.failAt = failAt;
        faults.failKinds = CALL_LOCK;
        faults.failErrno = ENOLCK;
        f.host.files = faultyFileCalls(faults);
        EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr), LockState::Held) << failAt;
        // The failed call was made; a folder not opened is not locked.
        EXPECT_EQ(faults.calls, failAt == 1 ? 2 : 3) << failAt;
        EXPECT_GE(f.lock.fd, 0) << failAt;
        EXPECT_EQ(f.lock.folderFd, -1) << failAt;
        EXPECT_TRUE(f.clock.slept.empty()) << failAt;
        EXPECT_EQ(f.output, "") << failAt;
    }
}

long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        count++;
    }
    return count;
}

// An allocation refused anywhere in taking the lock leaves no descriptor
// open once the run's lock has gone: neither the folder's, locked first, nor
// the file's.
TEST(RunLock, ARefusedAllocationWhileLockingLeavesNothingOpen) {
    bool completed = false;
    for (long failAt = 1; !completed; failAt++) {
        const long before = openDescriptors();
        NewFaults plan{.failAt = failAt};
        {
            LockFixture f;
            writeFile(f.name, "log\r\n");
            planNew(&plan);
            try {
                takeRunLock(f.host, f.name.c_str(), f.lock, nullptr);
            } catch (const std::bad_alloc&) {
            }
            planNew(nullptr);
        }
        completed = !plan.refused;
        EXPECT_EQ(openDescriptors(), before) << "allocation " << failAt;
    }
}

} // namespace
