// Safe replacement: what replaceFile leaves on disk, on success and failure.
#include "safe_write.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The list's last line has no newline and replace leaves lineFeedOnly off, so a written file holds
// exactly "new\r\ntext". output is declared before host, which points to it, so it is destroyed
// after host.
struct Fixture {
    ScratchFolder folder;
    std::string output;
    Host host;
    LineList list;

    Fixture() {
        host.console.capture = &output;
        appendLine(host, list, "new\n");
        appendLine(host, list, "text");
    }
    ~Fixture() { clearLines(list); }
    WriteOutcome replace(const std::string& name) {
        return replaceFile(host, name.c_str(), list, false);
    }
};

unsigned modeOf(const std::string& name) {
    // Zeroed, so a failed stat gives mode 0 and the comparison fails.
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SafeWrite, ReplacesAFileAndKeepsItsModeAndLinks) {
    Fixture f;
    writeFile(f.folder / "conf", "old\r\n");
    chmod((f.folder / "conf").c_str(), 0640);
    // The relative target is looked up in the link's own folder. Without the link the name would
    // count as a new file, so the test stops here.
    ASSERT_EQ(symlink("conf", (f.folder / "link").c_str()), 0);

    EXPECT_EQ(f.replace(f.folder / "link"), WriteOutcome::Written);
    EXPECT_EQ(readFile(f.folder / "conf"), "new\r\ntext");
    EXPECT_EQ(modeOf(f.folder / "conf"), 0640u);
    EXPECT_EQ(listFolder(f.folder.path), "conf link") << "no new file left beside it";
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    char target[64] = {};
    EXPECT_GT(readlink((f.folder / "link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "conf");
}

TEST(SafeWrite, ANewFileGetsTheUsualMode) {
    Fixture f;
    mode_t old = umask(027);
    EXPECT_EQ(f.replace(f.folder / "fresh"), WriteOutcome::Written);
    // The umask is process-wide, so it is restored before any later check; 0666 without the bits
    // of 027 gives the 0640 expected below.
    umask(old);
    EXPECT_EQ(readFile(f.folder / "fresh"), "new\r\ntext");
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
    // /dev/full opens but refuses the bytes with ENOSPC, hence WriteFailed and not CannotOpen.
    EXPECT_EQ(f.replace("/dev/full"), WriteOutcome::WriteFailed);
}

TEST(SafeWrite, AFailedWriteLeavesTheOldFileWhole) {
    const FileCallKind kinds[] = {FILE_WRITE, FILE_SYNC, FILE_CLOSE, FILE_RENAME};
    for (FileCallKind kind : kinds) {
        Fixture f;
        writeFile(f.folder / "conf", "old\r\n");
        f.host.files.failKinds = kind;
        // For FILE_SYNC this is the new file's own sync, before the rename; the folder's sync
        // follows the rename, when conf already holds the new bytes.
        f.host.files.failAt = 1;
        EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::WriteFailed) << kind;
        EXPECT_EQ(readFile(f.folder / "conf"), "old\r\n") << kind;
        EXPECT_EQ(listFolder(f.folder.path), "conf") << kind;
    }
}

TEST(SafeWrite, RewritesInPlaceWhereTheFolderRefusesANewFileOrTheRename) {
    // Opened in turn: the folder, the old file to compare, the new file.
    const struct {
        FileCallKind kind;
        long at;
        int error;
    } refusals[] = {{FILE_OPEN, 3, EACCES}, {FILE_RENAME, 1, EBUSY}, {FILE_RENAME, 1, EXDEV}};
    for (const auto& refusal : refusals) {
        Fixture f;
        writeFile(f.folder / "conf", "old\r\n");
        f.host.files.refuseKinds = refusal.kind;
        // Just one call is refused: after the third open fails, rewriteInPlace still needs a
        // fourth. A refused rename leads to rewriteWithCopy, which removes the copy after a
        // successful rewrite, so conf stands alone.
        f.host.files.refuseAt = refusal.at;
        f.host.files.refuseErrno = refusal.error;
        EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::Written) << refusal.error;
        EXPECT_EQ(readFile(f.folder / "conf"), "new\r\ntext") << refusal.error;
        EXPECT_EQ(listFolder(f.folder.path), "conf") << refusal.error;
    }
}

TEST(SafeWrite, ARefusedFolderWithoutTheFileCannotBeWritten) {
    Fixture f;
    // With no old file there is none to open for comparing, and replaceBeside has nothing to
    // rewrite in place, so EACCES ends as CannotOpen.
    f.host.files.refuseKinds = FILE_OPEN;
    f.host.files.refuseAt = 2; // the new file, after the folder
    f.host.files.refuseErrno = EACCES;
    EXPECT_EQ(f.replace(f.folder / "conf"), WriteOutcome::CannotOpen);
    EXPECT_EQ(listFolder(f.folder.path), "");
}

} // namespace
