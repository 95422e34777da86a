// Taking a run's lock: the lock is a lock file beside the file, which no
// reader of the file or its folder can hold; a lock another run holds is
// waited for at most the run's limit, by the run's clock, and one that a
// process this one descends from holds is not waited for at all; a lock file
// let go during the wait is looked at again; a lock file that is not the
// running user's own is not opened; where no lock file can be made the file
// itself is locked; where the system cannot lock, the run goes on unlocked.
#include "text/run_lock.h"

#include "clock_plan.h"
#include "console_capture.h"
#include "counting_new.h"
#include "file_faults.h"
#include "held_lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct LockFixture {
    ScratchFolder folder;
    std::string name = folder / "log.txt";
    std::string lockFile = folder / ".log.txt.lock";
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

unsigned long long inodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another user who may only read the file and its folder holds both locked
// (as root; else another process of this user): the run takes its lock at
// once, in a lock file of its own beside the file that names the run and
// goes when the lock is let go.
TEST(RunLock, AReadersLockOnTheFileOrItsFolderIsNotWaitedFor) {
    for (bool there : {true, false}) {
        LockFixture f;
        if (there) {
            writeFile(f.name, "entry\r\n");
            chmod(f.name.c_str(), 0644);
        }
        HeldLock onFolder(f.folder.path);
        std::optional<HeldLock> onFile;
        if (there) {
            onFile.emplace(f.name);
            ASSERT_TRUE(onFile->held);
        }
        ASSERT_TRUE(onFolder.held);
        EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state, LockState::Held);
        EXPECT_TRUE(f.clock.slept.empty()) << there;
        EXPECT_EQ(f.output, "") << there;
        ASSERT_GE(f.lock.fd, 0) << there;
        struct stat st {};
        ASSERT_EQ(lstat(f.lockFile.c_str(), &st), 0) << there;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(readFile(f.lockFile), std::to_string(getpid()) + "\n");
        releaseRunLock(f.host.files, f.lock);
        EXPECT_FALSE(fileExists(f.lockFile)) << there;
        EXPECT_EQ(listFolder(f.folder.path), there ? "log.txt" : "") << there;
    }
}

// Another run holds the lock: the run's clock lets the whole limit pass
// without a real wait, every pause between two tries is at most 10 ms, and
// the run gives up holding nothing, the holder's lock file left as it is.
TEST(RunLock, ALockHeldByAnotherRunIsWaitedForAtMostTheLimit) {
    for (bool fileExists : {true, false}) {
        LockFixture f;
        if (fileExists) {
            writeFile(f.name, "entry\r\n");
        }
        HeldRunLock holder(f.name);
        ASSERT_TRUE(holder.held) << fileExists;
        EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state, LockState::TimedOut)
            << fileExists;
        EXPECT_EQ(sleptInAll(f.clock), LOCK_WAIT_MILLISECONDS * 1000000LL) << fileExists;
        EXPECT_LE(*std::max_element(f.clock.slept.begin(), f.clock.slept.end()), 10000000)
            << fileExists;
        EXPECT_EQ(f.output, "Waiting for another update run on " + f.name + "...\n");
        EXPECT_EQ(f.lock.fd, -1) << fileExists;
        EXPECT_EQ(readFile(f.lockFile), std::to_string(holder.pid) + "\n") << fileExists;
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
        if (takeRunLock(f.host, f.name.c_str(), outer, nullptr).state != LockState::Held ||
            outer.fd < 0) {
            _exit(2);
        }
        pid_t grandchild = fork();
        if (grandchild == 0) {
            Host inner;
            RunLock nested;
            _exit(takeRunLock(inner, f.name.c_str(), nested, nullptr).state == LockState::Nested
                      ? 0
                      : 3);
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

// A holder of the lock file that lets go at the run's first pause: one that
// ends as a run does (removing the lock file first) or one that is killed
// (leaving it).
struct LetGo {
    ClockPlan plan;
    int holderFd = -1;
    std::string lockFile;
    bool removes = false;
};

void letGoAtFirstPause(void* context, long long nanoseconds) {
    LetGo& letGo = *static_cast<LetGo*>(context);
    letGo.plan.slept.push_back(nanoseconds);
    if (letGo.holderFd >= 0) {
        if (letGo.removes) {
            unlink(letGo.lockFile.c_str());
        }
        close(letGo.holderFd);
        letGo.holderFd = -1;
    }
}

long long letGoTime(void* context) {
    return sleptInAll(static_cast<LetGo*>(context)->plan);
}

// The holder's number goes into its lock file without emptying it first when
// the run made it: on ext4 a file emptied and then written is pushed to the
// disk at its close, and the run's end would wait for that write (and the
// discard of its block) of a file it removes. A lock file a killed run left
// with a longer number is written over and cut back to this run's.
TEST(RunLock, TheHoldersNumberIsWrittenWithoutEmptyingANewLockFile) {
    for (const char* left : {"", "12345678901234567890\n"}) {
        FileFaults faults; // outlives the fixture, whose end releases the lock through it
        LockFixture f;
        writeFile(f.name, "entry\r\n");
        if (*left != '\0') {
            writeFile(f.lockFile, left);
            chmod(f.lockFile.c_str(), 0600);
        }
        f.host.files = faultyFileCalls(faults);
        ASSERT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state, LockState::Held);
        EXPECT_EQ(readFile(f.lockFile), std::to_string(getpid()) + "\n") << left;
        const bool emptied =
            std::any_of(faults.seen.begin(), faults.seen.end(), [](const SeenCall& call) {
                return std::string_view(call.entry) == "truncate";
            });
        EXPECT_FALSE(emptied) << left;
    }
}

// A waiting run that gets the lock of a lock file its holder removed holds
// a file no other run would meet: it looks again, and locks the lock file
// that has the name now. One that a killed run left is taken over.
TEST(RunLock, ALockFileLetGoDuringTheWaitIsLookedAtAgain) {
    for (bool removes : {true, false}) {
        LockFixture f;
        writeFile(f.name, "entry\r\n");
        writeFile(f.lockFile, "999999\n");
        chmod(f.lockFile.c_str(), 0600);
        const unsigned long long first = inodeOf(f.lockFile);
        LetGo letGo{{}, open(f.lockFile.c_str(), O_RDONLY | O_CLOEXEC), f.lockFile, removes};
        ASSERT_EQ(flock(letGo.holderFd, LOCK_EX), 0);
        f.host.clock = ClockCalls{&letGo, &letGoTime, &letGoTime, &letGoAtFirstPause};
        ASSERT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state, LockState::Held);
        EXPECT_EQ(f.output, "Waiting for another update run on " + f.name + "...\n");
        struct stat held {};
        ASSERT_EQ(fstat(f.lock.fd, &held), 0);
        EXPECT_EQ(held.st_ino, inodeOf(f.lockFile)) << removes;
        EXPECT_EQ(held.st_nlink, 1u) << removes << ": the removed one is held";
        if (!removes) {
            EXPECT_EQ(held.st_ino, first);
        }
        EXPECT_EQ(readFile(f.lockFile), std::to_string(getpid()) + "\n") << removes;
    }
}

// A lock file that is not a plain file of the running user's with one name
// is a name that cannot be opened: a link (to a file the run must never
// write), a FIFO, a second name of another file, and in a world-writable
// sticky folder, as root, another user's file. Nothing is waited for, and
// none of them is written.
TEST(RunLock, ALockFileThatIsNotTheRunningUsersOwnIsNotOpened) {
    struct Case {
        const char* how;
        bool asRoot;
    };
    const Case cases[] = {
        {"link", false}, {"fifo", false}, {"hard link", false}, {"another user's", true}};
    for (const Case& c : cases) {
        if (c.asRoot && geteuid() != 0) {
            continue; // no other user's file can be made
        }
        LockFixture f;
        chmod(f.folder.path.c_str(), 01777);
        writeFile(f.name, "entry\r\n");
        const std::string secret = f.folder / "secret";
        writeFile(secret, "keep\n");
        const std::string how = c.how;
        if (how == "link") {
            ASSERT_EQ(symlink(secret.c_str(), f.lockFile.c_str()), 0);
        } else if (how == "fifo") {
            ASSERT_EQ(mkfifo(f.lockFile.c_str(), 0600), 0);
        } else if (how == "hard link") {
            ASSERT_EQ(link(secret.c_str(), f.lockFile.c_str()), 0);
        } else {
            writeFile(f.lockFile, "keep\n");
            ASSERT_EQ(chown(f.lockFile.c_str(), 65534, 65534), 0);
        }
        const LockTaken taken = takeRunLock(f.host, f.name.c_str(), f.lock, nullptr);
        EXPECT_EQ(taken.state, LockState::Refused) << c.how;
        EXPECT_NE(taken.failure.error, 0) << c.how;
        EXPECT_EQ(f.lock.fd, -1) << c.how;
        EXPECT_TRUE(f.clock.slept.empty()) << c.how;
        EXPECT_EQ(readFile(secret), "keep\n") << c.how;
        if (how != "fifo") {
            EXPECT_EQ(readFile(f.lockFile), "keep\n") << c.how;
        }
    }
}

// In a shared folder only the running user's lock file may be held: the
// same lock file, made by this process's user, is held by a run of that
// user and refused to a run of another, which leaves it as it was.
TEST(RunLock, InASharedFolderOnlyTheRunningUsersLockFileIsHeld) {
    for (bool another : {false, true}) {
        LockFixture f;
        chmod(f.folder.path.c_str(), 01777);
        writeFile(f.name, "entry\r\n");
        writeFile(f.lockFile, "keep\n");
        if (another) {
            f.host.files = asAnotherUser(f.host.files);
        }
        const LockTaken taken = takeRunLock(f.host, f.name.c_str(), f.lock, nullptr);
        EXPECT_EQ(taken.state, another ? LockState::Refused : LockState::Held) << another;
        EXPECT_EQ(f.lock.fd >= 0, !another) << another;
        EXPECT_EQ(readFile(f.lockFile) == "keep\n", another) << another;
    }
}

// Where the folder takes no new file, the file itself is locked; a lock on
// it is then waited for as any other.
TEST(RunLock, WhereNoLockFileCanBeMadeTheFileItselfIsLocked) {
    for (bool heldByAnother : {false, true}) {
        FileFaults faults;
        LockFixture f;
        writeFile(f.name, "entry\r\n");
        chmod(f.name.c_str(), 0644);
        faults.refuseKinds = CALL_OPEN;
        faults.refuseName = ".log.txt.lock";
        faults.refuseAt = 1;
        faults.refuseErrno = EACCES;
        f.host.files = faultyFileCalls(faults);
        std::optional<HeldLock> other;
        if (heldByAnother) {
            other.emplace(f.name);
            ASSERT_TRUE(other->held);
        }
        const LockState state = takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state;
        EXPECT_EQ(state, heldByAnother ? LockState::TimedOut : LockState::Held);
        EXPECT_FALSE(fileExists(f.lockFile)) << heldByAnother;
        if (!heldByAnother) {
            struct stat held {};
            ASSERT_EQ(fstat(f.lock.fd, &held), 0);
            EXPECT_EQ(held.st_ino, inodeOf(f.name));
            EXPECT_TRUE(f.lock.lockName.empty());
        }
        releaseRunLock(f.host.files, f.lock);
        EXPECT_EQ(readFile(f.name), "entry\r\n");
    }
}

// A name of the system's limit of 255 bytes gets a lock file whose name,
// its own shortened, fits that limit too.
TEST(RunLock, ANameOfTheSystemsLimitGetsALockFileThatFits) {
    LockFixture f;
    const std::string base(255, 'a');
    const std::string name = f.folder / base;
    writeFile(name, "entry\r\n");
    ASSERT_EQ(takeRunLock(f.host, name.c_str(), f.lock, nullptr).state, LockState::Held);
    EXPECT_GE(f.lock.fd, 0);
    EXPECT_EQ(f.lock.lockName, "." + base.substr(0, 249) + ".lock");
    EXPECT_TRUE(fileExists(f.folder / f.lock.lockName));
}

// A file system without locks fails the lock: the run takes that for a lock
// it cannot have and goes on at once, saying nothing, holding nothing.
TEST(RunLock, ALockTheSystemCannotGiveIsNotWaitedFor) {
    FileFaults faults; // outlives the fixture, whose end releases the lock through it
    LockFixture f;
    writeFile(f.name, "entry\r\n");
    faults.failAt = 1;
    faults.failKinds = CALL_LOCK;
    faults.failErrno = ENOLCK;
    f.host.files = faultyFileCalls(faults);
    EXPECT_EQ(takeRunLock(f.host, f.name.c_str(), f.lock, nullptr).state, LockState::Held);
    EXPECT_EQ(faults.calls, 1);
    EXPECT_EQ(f.lock.fd, -1);
    EXPECT_TRUE(f.clock.slept.empty());
    EXPECT_EQ(f.output, "");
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
// open once the run's lock has gone.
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
