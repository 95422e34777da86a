// Safe replacement as a shared machine sees it: links planted by another
// user in a shared folder, other users' files and second hard links there, the replaced file's
// owner, group, mode, access lists and extended attributes, a new file in a folder with a default
// access list, hard links, and files the user may not write. Most need root
// (to make files of other users and to become one in a child process); all
// need a file system with extended attributes.
#include "safe_write_test_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const uid_t OTHER = 65534; // a user and group of nobody's
const gid_t SHARED_GROUP = 4242;

struct stat statOf(const std::string& name) {
    struct stat st {};
    lstat(name.c_str(), &st);
    return st;
}

// Every extended attribute of the file, by name.
std::map<std::string, std::string> attributesOf(const std::string& name) {
    std::map<std::string, std::string> all;
    char names[4096];
    ssize_t size = llistxattr(name.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        char value[4096];
        ssize_t length = lgetxattr(name.c_str(), names + at, value, sizeof value);
        all[names + at] = std::string(value, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return all;
}

// A POSIX access list as the kernel stores it: version 2, then tag,
// permissions and id of each entry, in tag order.
std::string aclValue(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string value;
    auto put = [&](std::uint32_t n, int bytes) {
        for (int i = 0; i < bytes; i++) {
            value += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return value;
}

const std::uint32_t USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, MASK = 0x10, OTHER_ENTRY = 0x20;
const std::uint32_t NO_ID = 0xFFFFFFFF;

bool setAttribute(const std::string& name, const char* key, const std::string& value) {
    return setxattr(name.c_str(), key, value.data(), value.size(), 0) == 0;
}

// Runs body in a child with the given user, group and extra groups; gives its
// exit code (what body returned), or -1 when it could not become that user.
template <typename Body> int runAs(uid_t user, gid_t group, std::vector<gid_t> groups, Body body) {
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(group) != 0 ||
            setuid(user) != 0) {
            _exit(255);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

std::string octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

#define NEED_ROOT()                                                                                \
    if (geteuid() != 0) {                                                                          \
        GTEST_SKIP() << "needs root: makes files of other users and becomes one";                  \
    }

// A folder that others may write, sticky or not, world- or group-writable:
// a link in it, as the file or as a folder on the way, is followed only when
// the running user or the folder's owner owns it.
TEST(SafeWriteAccess, ALinkPlantedInASharedFolderIsNotFollowed) {
    NEED_ROOT();
    ReplaceFixture f;
    chmod(f.folder.path.c_str(), 0755);
    const std::string shared = f.folder / "shared";
    const std::string secret = f.folder / "secret";
    mkdir(shared.c_str(), 0700);
    mkdir(secret.c_str(), 0700);
    const struct {
        const char* name;
        const char* target; // in secret
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    } cases[] = {
        {"planted", "file", OTHER, 0, false},
        {"dangling", "created", OTHER, 0, false},
        {"own", "own-target", 0, 0, true},
        {"folder-owner's", "owner-target", OTHER, OTHER, true},
    };
    for (unsigned mode : {01777u, 0777u, 0770u, 02775u}) {
        ASSERT_EQ(chown(shared.c_str(), 0, SHARED_GROUP), 0);
        chmod(shared.c_str(), mode);
        for (const auto& c : cases) {
            for (bool folderPart : {false, true}) {
                const std::string what =
                    octal(mode) + " " + c.name + (folderPart ? " as a folder" : " as the file");
                const std::string target = secret + "/" + c.target;
                writeFile(secret + "/file", "root only\n");
                const std::string link = shared + "/link";
                ASSERT_EQ(symlink(folderPart ? secret.c_str() : target.c_str(), link.c_str()), 0);
                ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
                ASSERT_EQ(chown(shared.c_str(), c.folderOwner, SHARED_GROUP), 0);
                chmod(shared.c_str(), mode); // chown takes the set-group-ID bit away
                WriteOutcome outcome = f.replace(folderPart ? link + "/" + c.target : link);
                if (c.followed) {
                    EXPECT_EQ(outcome, WriteOutcome::Written) << what;
                    EXPECT_EQ(readFile(target), "new\r\ntext") << what;
                } else {
                    EXPECT_EQ(outcome, WriteOutcome::CannotOpen) << what;
                    EXPECT_EQ(f.last.failure.error, EACCES) << what;
                }
                EXPECT_TRUE(S_ISLNK(statOf(link).st_mode)) << what << ": the link itself stays";
                EXPECT_EQ(readFile(secret + "/file"), "root only\n") << what;
                EXPECT_FALSE(fileExists(secret + "/created")) << what;
                unlink(link.c_str());
            }
        }
    }
}

// In a shared folder a file that neither the running user nor the folder's
// owner owns is not written, whatever it is (a FIFO is not even opened), nor
// is a file with a second hard link, whose other name may be in anyone's
// hands; the folder owner's file and the user's own are.
TEST(SafeWriteAccess, ASharedFolderWritesOnlyOwnFilesOfOneName) {
    NEED_ROOT();
    ReplaceFixture f;
    chmod(f.folder.path.c_str(), 0755);
    const std::string shared = f.folder / "shared";
    mkdir(shared.c_str(), 0700);
    const struct {
        const char* name;
        uid_t owner;
        bool fifo;
        bool secondLink;
        int refusal; // 0: written
    } cases[] = {
        {"other's", OTHER, false, false, EACCES},
        {"other's fifo", OTHER, true, false, EACCES},
        {"two names", 0, false, true, EMLINK},
        {"folder-owner's", 4243, false, false, 0},
        {"own", 0, false, false, 0},
    };
    for (unsigned mode : {01777u, 0777u, 0770u}) {
        ASSERT_EQ(chown(shared.c_str(), 4243, SHARED_GROUP), 0);
        chmod(shared.c_str(), mode);
        for (const auto& c : cases) {
            const std::string what = octal(mode) + " " + c.name;
            const std::string name = shared + "/file";
            if (c.fifo) {
                ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
            } else {
                writeFile(name, "old\r\n");
                chmod(name.c_str(), 0666);
            }
            ASSERT_EQ(lchown(name.c_str(), c.owner, c.owner), 0);
            const std::string other = f.folder / "other-name";
            if (c.secondLink) {
                ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
            }
            // A reader of the FIFO, which would get what was written.
            const int reader = c.fifo ? open(name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            const WriteOutcome outcome = f.replace(name);
            if (c.refusal == 0) {
                EXPECT_EQ(outcome, WriteOutcome::Written) << what;
                EXPECT_EQ(readFile(name), "new\r\ntext") << what;
            } else {
                EXPECT_EQ(outcome, WriteOutcome::CannotOpen) << what;
                EXPECT_EQ(f.last.failure.error, c.refusal) << what;
            }
            if (reader >= 0) {
                char byte;
                EXPECT_LE(read(reader, &byte, 1), 0) << what << ": nothing was written";
                close(reader);
            } else if (c.refusal != 0) {
                EXPECT_EQ(readFile(name), "old\r\n") << what;
            }
            EXPECT_EQ(listFolder(shared), "file") << what;
            unlink(name.c_str());
            unlink(other.c_str());
        }
    }
}

TEST(SafeWriteAccess, TheReplacedFileKeepsOwnerModeAccessListAndAttributes) {
    NEED_ROOT();
    ReplaceFixture f;
    chmod(f.folder.path.c_str(), 0755); // other users may come in, not write
    const std::string secret = f.folder / "secret.cfg";
    const std::string plain = f.folder / "plain.cfg";
    for (const std::string& name : {secret, plain}) {
        writeFile(name, "old\r\n");
        ASSERT_EQ(chown(name.c_str(), OTHER, OTHER), 0);
        chmod(name.c_str(), 06600);
    }
    // From now on the folder hands a default access list to every new file.
    const std::string inherit = aclValue({{USER_OBJ, 7, NO_ID},
                                          {USER, 7, OTHER - 1},
                                          {GROUP_OBJ, 7, NO_ID},
                                          {MASK, 7, NO_ID},
                                          {OTHER_ENTRY, 7, NO_ID}});
    if (!setAttribute(f.folder.path, "system.posix_acl_default", inherit)) {
        GTEST_SKIP() << "the file system takes no access lists: " << strerror(errno);
    }
    // secret.cfg: 600 and readable by one other user alone, with a note.
    ASSERT_TRUE(setAttribute(secret, "system.posix_acl_access",
                             aclValue({{USER_OBJ, 6, NO_ID},
                                       {USER, 4, OTHER - 2},
                                       {GROUP_OBJ, 0, NO_ID},
                                       {MASK, 4, NO_ID},
                                       {OTHER_ENTRY, 0, NO_ID}})));
    ASSERT_TRUE(setAttribute(secret, "user.note", "kept"));
    ASSERT_TRUE(setAttribute(secret, "trusted.label", "kept too"));
    for (const std::string& name : {secret, plain}) {
        const struct stat before = statOf(name);
        const auto attributes = attributesOf(name);
        EXPECT_EQ(f.replace(name), WriteOutcome::Written) << name;
        const struct stat after = statOf(name);
        EXPECT_EQ(readFile(name), "new\r\ntext") << name;
        EXPECT_EQ(after.st_mode, before.st_mode) << name;
        EXPECT_EQ(after.st_uid, OTHER) << name;
        EXPECT_EQ(after.st_gid, OTHER) << name;
        EXPECT_EQ(attributesOf(name), attributes) << name << ": none lost, none inherited";
        EXPECT_NE(after.st_ino, before.st_ino) << name << ": replaced by a new file";
    }
    EXPECT_EQ(attributesOf(plain).count("system.posix_acl_access"), 0u);
    EXPECT_EQ(listFolder(f.folder.path), "plain.cfg secret.cfg");
}

// A folder whose default access list lets another user in widens no new
// file: it has the bits it was given less the umask, and no access list.
TEST(SafeWriteAccess, AFolderDefaultAccessListDoesNotWidenANewFile) {
    ReplaceFixture f;
    if (!setAttribute(f.folder.path, "system.posix_acl_default",
                      aclValue({{USER_OBJ, 7, NO_ID},
                                {USER, 7, OTHER},
                                {GROUP_OBJ, 7, NO_ID},
                                {MASK, 7, NO_ID},
                                {OTHER_ENTRY, 5, NO_ID}}))) {
        GTEST_SKIP() << "the file system takes no access lists: " << strerror(errno);
    }
    mode_t old = umask(022);
    for (unsigned given : {0600u, 0666u}) {
        const std::string name = f.folder / ("new-" + std::to_string(given));
        WriteWay way;
        way.newMode = given;
        EXPECT_EQ(replaceNamed(f.host, name.c_str(), f.list, way).outcome, WriteOutcome::Written);
        EXPECT_EQ(statOf(name).st_mode & 07777, given & 0755) << std::oct << given;
        EXPECT_EQ(attributesOf(name).count("system.posix_acl_access"), 0u) << std::oct << given;
    }
    umask(old);
}

// In a folder only its owner may write; in a shared one see below.
TEST(SafeWriteAccess, AFileWithTwoHardLinksIsRewrittenInPlace) {
    NEED_ROOT();
    ReplaceFixture f;
    chmod(f.folder.path.c_str(), 0755); // other users may come in, not write
    writeFile(f.folder / "a.cfg", "old\r\n");
    ASSERT_EQ(link((f.folder / "a.cfg").c_str(), (f.folder / "b.cfg").c_str()), 0);
    const ino_t inode = statOf(f.folder / "a.cfg").st_ino;
    EXPECT_EQ(f.replace(f.folder / "a.cfg"), WriteOutcome::Written);
    EXPECT_EQ(readFile(f.folder / "b.cfg"), "new\r\ntext");
    EXPECT_EQ(statOf(f.folder / "a.cfg").st_ino, inode);
    EXPECT_EQ(listFolder(f.folder.path), "a.cfg b.cfg") << "the copy beside it is gone";
}

// A member of a group-writable file's group who edits it leaves it root's
// and the group's: the owner cannot be carried over, so it is rewritten in
// place.
TEST(SafeWriteAccess, AGroupMemberEditingAFileKeepsItsOwnerAndGroup) {
    NEED_ROOT();
    ReplaceFixture f(true); // other users may come in
    const std::string name = f.folder / "group.cfg";
    writeFile(name, "old\r\n");
    ASSERT_EQ(chown(name.c_str(), 0, SHARED_GROUP), 0);
    chmod(name.c_str(), 0664);
    const ino_t inode = statOf(name).st_ino;
    int outcome =
        runAs(OTHER, OTHER, {SHARED_GROUP}, [&] { return static_cast<int>(f.replace(name)); });
    EXPECT_EQ(outcome, static_cast<int>(WriteOutcome::Written));
    const struct stat after = statOf(name);
    EXPECT_EQ(readFile(name), "new\r\ntext");
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, SHARED_GROUP);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(listFolder(f.folder.path), "group.cfg");
}

// In a world-writable folder that is not sticky, an ordinary user could
// rename over any file; neither root's file nor the user's own read-only one
// is replaced.
TEST(SafeWriteAccess, AFileTheUserMayNotWriteIsNeverReplaced) {
    NEED_ROOT();
    ReplaceFixture f(true); // other users may come in
    writeFile(f.folder / "roots.cfg", "old\r\n");
    chmod((f.folder / "roots.cfg").c_str(), 0644);
    writeFile(f.folder / "mine.cfg", "old\r\n");
    ASSERT_EQ(chown((f.folder / "mine.cfg").c_str(), OTHER, OTHER), 0);
    chmod((f.folder / "mine.cfg").c_str(), 0444);
    for (const char* name : {"roots.cfg", "mine.cfg"}) {
        int outcome = runAs(OTHER, OTHER, {}, [&] {
            WriteOutcome result = f.replace(f.folder / name);
            return result == WriteOutcome::CannotOpen && f.last.failure.error == EACCES ? 0 : 1;
        });
        EXPECT_EQ(outcome, 0) << name;
        EXPECT_EQ(readFile(f.folder / name), "old\r\n") << name;
    }
    EXPECT_EQ(statOf(f.folder / "roots.cfg").st_uid, 0u);
    EXPECT_EQ(listFolder(f.folder.path), "mine.cfg roots.cfg");
}

} // namespace
