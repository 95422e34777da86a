// Safe replacement: what replaceFound leaves on disk, on success and failure.
#include "safe_write_test_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Fixture = ReplaceFixture;

unsigned modeOf(const std::string& name) {
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SafeWrite, ReplacesAFileAndKeepsItsModeAndLinks) {
    Fixture f;
    writeFile(f.folder / "conf", "old\r\n");
    chmod((f.folder / "conf").c_str(), 0640);
    ASSERT_EQ(symlink("conf", (f.folder / "link").c_str()), 0);

    EXPECT_EQ(f.replace(f.folder / "link"), WriteOutcome::Written);
    EXPECT_EQ(readFile(f.folder / "conf"), "new\r\ntext");
    EXPECT_EQ(modeOf(f.folder / "conf"), 0640u);
    EXPECT_EQ(listFolder(f.folder.path), "conf link") << "no new file left beside it";
    char target[64] = {};
    EXPECT_GT(readlink((f.folder / "link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "conf");
}

// A new file gets the bits it is given less the umask, never a set-id or
// sticky bit; by default those of a created file.
TEST(SafeWrite, ANewFileGetsTheGivenModeLessTheUmask) {
    const struct {
        unsigned given;
        mode_t umask;
        unsigned expected;
    } cases[] = {{0666, 027, 0640},  {0600, 022, 0600}, {0640, 002, 0640},
                 {07755, 022, 0755}, {0777, 0, 0777},   {0444, 0, 0444}};
    for (const auto& c : cases) {
        Fixture f;
        mode_t old = umask(c.umask);
        WriteWay way;
        way.newMode = c.given;
        EXPECT_EQ(replaceNamed(f.host, (f.folder / "fresh").c_str(), f.list, way).outcome,
                  WriteOutcome::Written);
        umask(old);
        EXPECT_EQ(readFile(f.folder / "fresh"), "new\r\ntext");
        EXPECT_EQ(modeOf(f.folder / "fresh"), c.expected) << std::oct << c.given << " " << c.umask;
    }
    Fixture f;
    mode_t old = umask(027);
    EXPECT_EQ(f.replace(f.folder / "fresh"), WriteOutcome::Written);
    umask(old);
    EXPECT_EQ(modeOf(f.folder / "fresh"), 0640u);
}

TEST(SafeWrite, WhatCannotBeOpenedIsSaidSo) {
    Fixture f;
    mkdir((f.folder / "dir").c_str(), 0755);
    EXPECT_EQ(f.replace(f.folder / "dir"), WriteOutcome::CannotOpen);
    EXPECT_EQ(f.replace(f.folder / "missing/conf"), WriteOutcome::CannotOpen);
    EXPECT_EQ(listFolder(f.folder.path), "dir");
}

TEST(SafeWrite, DevicesAreWrittenDirectly) {
    Fixture f;
    EXPECT_EQ(f.replace("/dev/null"), WriteOutcome::Written);
    EXPECT_EQ(f.replace("/dev/full"), WriteOutcome::WriteFailed);
    // Written through, never replaced: both are still the system's devices.
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat info {};
        ASSERT_EQ(lstat(device, &info), 0) << device;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << device;
    }
}

// The write, sync or close of the new file, or its rename over the old one.
TEST(SafeWrite, AFailedWriteLeavesTheOldFileWhole) {
    for (unsigned kind : {CALL_WRITE, CALL_SYNC, CALL_CLOSE, CALL_RENAME}) {
        Fixture f;
        writeFile(f.folder / "conf", "old\r\n");
        f.faults.failKinds = kind;
        f.faults.failName = ".new";
        f.faults.failAt = 1;
        EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::WriteFailed) << kind;
        EXPECT_EQ(readFile(f.folder / "conf"), "old\r\n") << kind;
        EXPECT_EQ(listFolder(f.folder.path), "conf") << kind;
    }
}

// A test's signal calls: each request to hold or release, with how many
// changes the disk had seen by then.
struct HoldLog {
    const FileRecord* changes = nullptr;
    std::vector<std::pair<bool, std::size_t>> requests;
};

void noteHold(void* context, bool hold) {
    auto& log = *static_cast<HoldLog*>(context);
    log.requests.emplace_back(hold, log.changes->size());
}

// The terminating signals are held from before the new file is made until
// after it took the name (or the failed copy was removed), and released in
// every case; a device is written without a hold.
TEST(SafeWrite, TheSignalsAreHeldAroundTheWholeReplacement) {
    const struct {
        const char* name;
        unsigned failKinds;
        WriteOutcome expected;
        bool held;
    } cases[] = {{"conf", 0, WriteOutcome::Written, true},
                 {"conf", CALL_SYNC, WriteOutcome::WriteFailed, true},
                 {"/dev/null", 0, WriteOutcome::Written, false}};
    for (const auto& c : cases) {
        Fixture f;
        writeFile(f.folder / "conf", "old\r\n");
        FileRecord changes;
        f.faults.record = &changes;
        f.faults.failKinds = c.failKinds;
        f.faults.failName = ".new";
        f.faults.failAt = c.failKinds != 0 ? 1 : 0;
        HoldLog log{&changes, {}};
        f.host.signals = SignalCalls{&log, &noteHold};
        const std::string name = c.name[0] == '/' ? c.name : (f.folder / c.name);
        EXPECT_EQ(f.replace(name), c.expected) << c.name << " " << c.failKinds;
        using Requests = std::vector<std::pair<bool, std::size_t>>;
        const Requests expected =
            c.held ? Requests{{true, 0}, {false, changes.size()}} : Requests{};
        EXPECT_EQ(log.requests, expected) << c.name << " " << c.failKinds;
        if (c.held) {
            EXPECT_FALSE(changes.empty()) << "the replacement happened inside the hold";
        }
    }
}

// The folder's sync after the rename: a device error fails the write, with
// the new file in place already; a file system that cannot sync folders
// (EINVAL, ENOTSUP) has not failed it. Before a rewrite in place the same error
// stops it with the old file whole and no copy left.
TEST(SafeWrite, AFolderSyncThatTheDeviceFailsIsAFailedWrite) {
    const struct {
        int error;
        bool inPlace;
        WriteOutcome outcome;
        const char* left;
    } cases[] = {
        {EIO, false, WriteOutcome::WriteFailed, "new\r\ntext"},
        {ENOSPC, false, WriteOutcome::WriteFailed, "new\r\ntext"},
        {EROFS, false, WriteOutcome::WriteFailed, "new\r\ntext"},
        {EINVAL, false, WriteOutcome::Written, "new\r\ntext"},
        {ENOTSUP, false, WriteOutcome::Written, "new\r\ntext"},
        {EIO, true, WriteOutcome::WriteFailed, "old\r\n"},
        {EINVAL, true, WriteOutcome::Written, "new\r\ntext"},
    };
    for (const auto& c : cases) {
        Fixture f;
        writeFile(f.folder / "conf", "old\r\n");
        f.faults.failKinds = CALL_SYNC_FOLDER;
        f.faults.failAt = 1;
        f.faults.failErrno = c.error;
        if (c.inPlace) {
            f.faults.refuseKinds = CALL_RENAME;
            f.faults.refuseAt = 1;
            f.faults.refuseErrno = EBUSY;
        }
        EXPECT_EQ(f.replace(f.folder / "conf"), c.outcome) << c.error << " " << c.inPlace;
        if (c.outcome == WriteOutcome::WriteFailed) {
            EXPECT_EQ(f.last.failure.error, c.error);
        }
        EXPECT_EQ(readFile(f.folder / "conf"), c.left) << c.error << " " << c.inPlace;
        EXPECT_EQ(listFolder(f.folder.path), "conf") << c.error << " " << c.inPlace;
    }
}

TEST(SafeWrite, RewritesInPlaceWhereTheFolderRefusesANewFileOrTheRename) {
    // The new file's creation, or its rename.
    const struct {
        unsigned kind;
        int error;
    } refusals[] = {{CALL_OPEN, EACCES}, {CALL_RENAME, EBUSY}, {CALL_RENAME, EXDEV}};
    for (const auto& refusal : refusals) {
        for (bool lineFeedOnly : {false, true}) {
            Fixture f;
            writeFile(f.folder / "conf", "old\r\n");
            f.faults.refuseKinds = refusal.kind;
            f.faults.refuseName = ".new";
            f.faults.refuseAt = 1;
            f.faults.refuseErrno = refusal.error;
            EXPECT_EQ(f.replace(f.folder / "conf", lineFeedOnly), WriteOutcome::Written)
                << refusal.error;
            EXPECT_EQ(readFile(f.folder / "conf"), lineFeedOnly ? "new\ntext" : "new\r\ntext")
                << refusal.error << " line feeds only: " << lineFeedOnly;
            EXPECT_EQ(listFolder(f.folder.path), "conf") << refusal.error;
        }
    }
}

TEST(SafeWrite, ARefusedFolderWithoutTheFileCannotBeWritten) {
    Fixture f;
    f.faults.refuseKinds = CALL_OPEN;
    f.faults.refuseName = ".new";
    f.faults.refuseAt = 1;
    f.faults.refuseErrno = EACCES;
    EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::CannotOpen);
    EXPECT_EQ(listFolder(f.folder.path), "");
}

TEST(SafeWrite, NamesUpToTheSystemLimitWork) {
    for (std::size_t length : {245u, 255u}) {
        Fixture f;
        const std::string name = f.folder / std::string(length, 'n');
        EXPECT_EQ(f.replace(name), WriteOutcome::Written) << length << ", new";
        writeFile(name, "old\r\n");
        EXPECT_EQ(f.replace(name), WriteOutcome::Written) << length << ", replaced";
        EXPECT_EQ(readFile(name), "new\r\ntext") << length;
        EXPECT_EQ(listFolder(f.folder.path), std::string(length, 'n')) << length;
    }
}

// The new file's name comes from the system's random source: runs whose new
// file stays behind (the rename and the removal fail) leave different names.
TEST(SafeWrite, NewFileNamesCannotBeGuessed) {
    Fixture f;
    writeFile(f.folder / "conf", "old\r\n");
    std::set<std::string> names;
    const std::regex pattern("\\.conf\\.[0-9a-f]{12}\\.new");
    for (int run = 0; run < 20; run++) {
        f.faults = FileFaults{};
        f.faults.failKinds = CALL_RENAME;
        f.faults.failAt = 1;
        f.faults.refuseKinds = CALL_REMOVE;
        f.faults.refuseAt = 1;
        EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::WriteFailed);
        EXPECT_EQ(f.last.failure.error, EIO) << "the reason of the rename, not of the clean-up";
    }
    std::istringstream listed(listFolder(f.folder.path));
    for (std::string name; listed >> name;) {
        names.insert(name);
    }
    names.erase("conf");
    EXPECT_EQ(names.size(), 20u);
    for (const std::string& name : names) {
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    }
    EXPECT_EQ(readFile(f.folder / "conf"), "old\r\n");
}

TEST(SafeWrite, AnUnchangedOutputIsLeftAlone) {
    Fixture f;
    const std::string name = f.folder / "conf";
    writeFile(name, "new\r\ntext");
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, name.c_str(), past, 0);
    struct stat before {};
    stat(name.c_str(), &before);
    f.faults.failKinds = CALL_SYNC | CALL_RENAME | CALL_WRITE;
    EXPECT_EQ(f.replace(name), WriteOutcome::Written);
    EXPECT_EQ(f.faults.calls, 0) << "no write, sync or rename";
    struct stat after {};
    stat(name.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // One byte more or less is a change.
    for (const char* old : {"new\r\ntex", "new\r\ntextt"}) {
        writeFile(name, old);
        EXPECT_EQ(f.replace(name), WriteOutcome::Written) << old;
        EXPECT_EQ(readFile(name), "new\r\ntext") << old;
    }
}

// /dev/fd/N and /proc/self/fd/N are the program's own descriptors: a pipe
// gets the text, a file opened for appending is appended to, not replaced.
TEST(SafeWrite, OwnDescriptorsAreWrittenThrough) {
    Fixture f;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(f.replace("/dev/fd/" + std::to_string(pipeEnds[1])), WriteOutcome::Written);
    close(pipeEnds[1]);
    char got[64] = {};
    EXPECT_EQ(read(pipeEnds[0], got, sizeof got - 1), 9);
    EXPECT_STREQ(got, "new\r\ntext");
    close(pipeEnds[0]);

    const std::string log = f.folder / "build.log";
    writeFile(log, "before\n");
    struct stat before {};
    stat(log.c_str(), &before);
    int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(f.replace("/proc/self/fd/" + std::to_string(fd)), WriteOutcome::Written);
    close(fd);
    struct stat after {};
    stat(log.c_str(), &after);
    EXPECT_EQ(readFile(log), "before\nnew\r\ntext");
    EXPECT_EQ(after.st_ino, before.st_ino);

    EXPECT_EQ(f.replace("/dev/fd/" + std::to_string(fd)), WriteOutcome::CannotOpen);
    EXPECT_EQ(f.last.failure.error, EBADF);
    EXPECT_EQ(listFolder(f.folder.path), "build.log");
}

// What killed runs left beside a file goes once a run holds its lock: its
// new-file names that are the running user's regular files, and links of
// such a name (removed, not what they lead to). Names of other shapes or of
// other files, FIFOs and (as root) another user's files stay.
TEST(SafeWrite, TheLeftoversOfKilledRunsAreRemoved) {
    ReplaceFixture f;
    const std::string target = f.folder / "conf.sys";
    writeFile(target, "old\n");
    writeFile(f.folder / "precious", "keep\n");
    struct Name {
        const char* name;
        const char* what; // file, link, fifo, other user
        bool goes;
    };
    std::vector<Name> names = {
        {".conf.sys.0123456789ab.new", "file", true},
        {".conf.sys.ba9876543210.new", "file", true},
        {".conf.sys.aaaaaaaaaaaa.new", "link", true},
        {".conf.sys.0123456789a.new", "file", false},  // 11 digits
        {".conf.sys.0123456789AB.new", "file", false}, // not as a run names it
        {".conf.sys.0123456789ab.old", "file", false},
        {".conf.sys.0123456789ab.kept", "file", false}, // an in-place rewrite's whole copy
        {".other.sys.0123456789ab.new", "file", false}, // another file's
        {".conf.sys.bbbbbbbbbbbb.new", "fifo", false},
    };
    if (geteuid() == 0) {
        names.push_back({".conf.sys.cccccccccccc.new", "other user", false});
    }
    for (const Name& n : names) {
        const std::string path = f.folder / n.name;
        const std::string what = n.what;
        if (what == "link") {
            ASSERT_EQ(symlink((f.folder / "precious").c_str(), path.c_str()), 0);
        } else if (what == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            writeFile(path, "left\n");
            if (what == "other user") {
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
        }
    }
    NamedFile file;
    ASSERT_TRUE(findNamed(f.host.files, target.c_str(), file));
    removeLeftovers(f.host.files, file);
    for (const Name& n : names) {
        struct stat st {};
        EXPECT_EQ(lstat((f.folder / n.name).c_str(), &st) != 0, n.goes) << n.name;
    }
    EXPECT_EQ(readFile(f.folder / "precious"), "keep\n");
    EXPECT_EQ(readFile(target), "old\n");
}

// A leftover is the running user's or not by the run's own calls: a run of
// another user leaves this user's new file where it is, and only the link
// of such a name goes.
TEST(SafeWrite, ARunOfAnotherUserLeavesThisUsersLeftovers) {
    for (bool another : {false, true}) {
        ReplaceFixture f;
        const std::string target = f.folder / "conf.sys";
        writeFile(target, "old\n");
        writeFile(f.folder / "precious", "keep\n");
        const std::string left = f.folder / ".conf.sys.0123456789ab.new";
        const std::string link = f.folder / ".conf.sys.aaaaaaaaaaaa.new";
        writeFile(left, "left\n");
        ASSERT_EQ(symlink((f.folder / "precious").c_str(), link.c_str()), 0);
        if (another) {
            f.host.files = asAnotherUser(f.host.files);
        }
        NamedFile file;
        ASSERT_TRUE(findNamed(f.host.files, target.c_str(), file));
        removeLeftovers(f.host.files, file);
        struct stat st {};
        EXPECT_EQ(lstat(left.c_str(), &st) == 0, another) << another;
        EXPECT_NE(lstat(link.c_str(), &st), 0) << another;
        EXPECT_EQ(readFile(f.folder / "precious"), "keep\n");
    }
}

} // namespace
