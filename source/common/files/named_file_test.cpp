// Finding a name once and keeping to the file: what a change of the name
// after it was found does to the checks and to opening it again.
#include "files/named_file.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string baseOfName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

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
        ASSERT_TRUE(findNamed(files, (folder / "f.txt").c_str(), file).ok()) << c.what;
        EXPECT_EQ(file.info.exists(), !c.startsMissing) << c.what;
        c.change(folder);
        const FileResult still = stillFound(files, file);
        EXPECT_EQ(still.ok(), c.stillTheFile) << c.what;
        if (!c.stillTheFile) {
            EXPECT_TRUE(still.nameMoved) << c.what;
        }
        int fd = openFound(files, file).fd;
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
    ASSERT_TRUE(findNamed(files, (folder / "link").c_str(), file).ok());
    EXPECT_EQ(file.base, "f.txt");
    EXPECT_TRUE(file.info.isRegular);
    int fd = openFound(files, file).fd;
    ASSERT_GE(fd, 0);
    char bytes[16] = {};
    EXPECT_EQ(fileRead(files, fd, bytes, sizeof bytes).count, 5u);
    EXPECT_STREQ(bytes, "text\n");
    fileClose(files, fd);
}

// A name is walked one part at a time, links of folders on the way read and
// followed by the walk itself, and it ends at the file the system's own
// lookup finds (a ".." after a link goes up from where the link led), or
// fails as the system would.
TEST(NamedFile, WalksANameToTheFileTheSystemFinds) {
    ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "real/sub").c_str(), 0755), 0);
    writeFile(folder / "real/f.txt", "f\n");
    writeFile(folder / "real/sub/g.txt", "g\n");
    const struct {
        const char* link;
        std::string target;
    } links[] = {{"dl", "real"},       {"abs", folder / "real"}, {"chain", "dl/sub"},
                 {"fl", "real/f.txt"}, {"loop1", "loop2"},       {"loop2", "loop1"},
                 {"up", "real/sub/.."}};
    for (const auto& l : links) {
        ASSERT_EQ(symlink(l.target.c_str(), (folder / l.link).c_str()), 0);
    }
    const struct {
        const char* name;
        const char* file; // what it leads to, or nullptr
        int error;        // else why it cannot be found (0: found, missing)
    } cases[] = {
        {"real/f.txt", "real/f.txt", 0},
        {"dl/f.txt", "real/f.txt", 0},
        {"abs/sub/g.txt", "real/sub/g.txt", 0},
        {"chain/g.txt", "real/sub/g.txt", 0},
        {"dl/sub/../f.txt", "real/f.txt", 0},
        {"dl/../real/f.txt", "real/f.txt", 0},
        {"up/f.txt", "real/f.txt", 0},
        {"real//sub/./g.txt", "real/sub/g.txt", 0},
        {"fl", "real/f.txt", 0},
        {"dl/missing", nullptr, 0},
        {"none/f.txt", nullptr, ENOENT},
        {"real/f.txt/x", nullptr, ENOTDIR},
        {"fl/", nullptr, ENOTDIR},
        {"loop1", nullptr, ELOOP},
        {"loop1/f.txt", nullptr, ELOOP},
        {"real/", nullptr, EISDIR},
        {"dl/", nullptr, EISDIR},
        {"real/sub/..", nullptr, EISDIR},
    };
    for (const auto& c : cases) {
        NamedFile file;
        const FileResult found = findNamed(SYSTEM_FILE_CALLS, (folder / c.name).c_str(), file);
        if (c.file == nullptr && c.error != 0) {
            EXPECT_FALSE(found.ok()) << c.name;
            EXPECT_EQ(found.error, c.error) << c.name;
            EXPECT_EQ(file.failure.error, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(found.ok()) << c.name << ": " << found.error;
        if (c.file == nullptr) {
            EXPECT_EQ(file.info.failure.error, ENOENT) << c.name;
            continue;
        }
        struct stat st {};
        ASSERT_EQ(stat((folder / c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(file.info.inode, static_cast<unsigned long long>(st.st_ino)) << c.name;
        EXPECT_EQ(file.base, baseOfName(c.file)) << c.name;
    }
}

} // namespace
