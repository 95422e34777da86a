// Finding a name once and keeping to the file: what a change of the name
// after it was found does to the checks and to opening it again.
#include "files/named_file.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks, on real files in a scratch folder, that a lookup keeps to the file it found. Each row of
// a table changes the name after findNamed, and one loop compares what stillFound and openFound
// then answer with the row's expectation. A separate test starts from a link and reads the file it
// leads to.
struct Change {
    const char* what;
    bool startsMissing;
    void (*change)(const ScratchFolder& folder);
    bool stillTheFile;
};

const Change CHANGES[] = {
    {"nothing", false, [](const ScratchFolder&) {}, true},
    {"written to", false, [](const ScratchFolder& f) { writeFile(f / "f.txt", "more\n"); }, true},
    {"another file renamed over it", false,
     [](const ScratchFolder& f) {
         // The name now leads to a file other than the one kept in file.info, so isFound no longer
         // matches.
         writeFile(f / "other", "other\n");
         std::rename((f / "other").c_str(), (f / "f.txt").c_str());
     },
     false},
    {"removed", false, [](const ScratchFolder& f) { unlink((f / "f.txt").c_str()); }, false},
    {"made a link to a second name of the same file", false,
     [](const ScratchFolder& f) {
         // The file behind the name is still the same one, yet stillFound fails because it accepts
         // no link where a plain file was found.
         EXPECT_EQ(link((f / "f.txt").c_str(), (f / "second").c_str()), 0);
         unlink((f / "f.txt").c_str());
         EXPECT_EQ(symlink("second", (f / "f.txt").c_str()), 0);
     },
     false},
    {"still missing", true, [](const ScratchFolder&) {}, true},
    {"made while missing", true, [](const ScratchFolder& f) { writeFile(f / "f.txt", "new\n"); },
     false},
};

TEST(NamedFile, KeepsToTheFileItFound) {
    for (const Change& c : CHANGES) {
        ScratchFolder folder;
        if (!c.startsMissing) {
            writeFile(folder / "f.txt", "text\n");
        }
        const FileCalls& files = SYSTEM_FILE_CALLS;
        NamedFile file;
        ASSERT_TRUE(findNamed(files, (folder / "f.txt").c_str(), file)) << c.what;
        // A missing file counts as found, so findNamed succeeds for both kinds of row and only
        // info tells them apart.
        EXPECT_EQ(file.info.exists(), !c.startsMissing) << c.what;
        c.change(folder);
        const FileResult still = stillFound(files, file);
        EXPECT_EQ(still.ok(), c.stillTheFile) << c.what;
        if (!c.stillTheFile) {
            EXPECT_EQ(still.error, NAME_MOVED) << c.what;
        }
        int fd = openFound(files, file).fd;
        // A row that starts missing never opens, even when the file is made afterwards: openFound
        // answers ENOENT from the kept info without looking at the folder again.
        EXPECT_EQ(fd >= 0, c.stillTheFile && !c.startsMissing) << c.what;
        if (fd >= 0) {
            fileClose(files, fd);
        }
    }
}

// A link is followed to the file it names, and the file is then opened
// through its own folder.
TEST(NamedFile, FollowsLinksToTheFileAndOpensItThere) {
    ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "real").c_str(), 0755), 0);
    writeFile(folder / "real/f.txt", "text\n");
    ASSERT_EQ(symlink("real/f.txt", (folder / "link").c_str()), 0);
    const FileCalls& files = SYSTEM_FILE_CALLS;
    NamedFile file;
    ASSERT_TRUE(findNamed(files, (folder / "link").c_str(), file));
    // The base comes from the link's target, real/f.txt, and the kept folder is then real, not the
    // one that holds the link.
    EXPECT_EQ(file.base, "f.txt");
    EXPECT_TRUE(file.info.isRegular);
    int fd = openFound(files, file).fd;
    ASSERT_GE(fd, 0);
    char bytes[16] = {};
    EXPECT_EQ(fileRead(files, fd, bytes, sizeof bytes).count, 5u);
    EXPECT_STREQ(bytes, "text\n");
    fileClose(files, fd);
}

} // namespace
