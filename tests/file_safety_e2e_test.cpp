// The file-safety guarantees as a user on a shared machine sees them, run
// on the built programs: outputs that name the program's own descriptors,
// FIFOs, links and second names of files in shared folders (before a run and
// while tsy runs an entry), files the user may not write, and the bits of a
// new output. The
// cases that need another user run as root only; none runs under Wine.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const NOBODY = "65534";

struct Folder {
    ScratchFolder folder;
    Folder() {
        chmod(folder.path.c_str(), 0755); // another user may come in
        writeFile(folder / "s.sys", "FILES=20\r\n");
        writeFile(folder / "u.upd", "LL FILES\nLR FILES=40\n");
    }
    ProgramResult shell(const std::string& line) {
        return runProgram("/bin/sh", {"-c", line}, folder.path);
    }
    // A world-writable sticky folder "shared", and beside it "secret", a file
    // only root may read: what a link planted in the folder would aim at.
    void shareWithASecret() {
        mkdir((folder / "shared").c_str(), 0777);
        chmod((folder / "shared").c_str(), 01777);
        writeFile(folder / "secret", "root only\n");
        chmod((folder / "secret").c_str(), 0600);
    }
};

ino_t inodeOf(const std::string& name) {
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_ino;
}

TEST(FileSafety, StandardOutputAsTheOutputIsWrittenThrough) {
    POSIX_ONLY();
    Folder f;
    writeFile(f.folder / "build.log", "earlier\n");
    const ino_t inode = inodeOf(f.folder / "build.log");
    const std::string vln = std::string("'") + VLN_PROGRAM + "' s.sys u.upd ";
    ProgramResult appended = f.shell(vln + "/dev/stdout >> build.log");
    EXPECT_EQ(appended.exitCode, 0) << appended.errors;
    std::string log = readFile(f.folder / "build.log");
    EXPECT_TRUE(log.starts_with("earlier\n")) << log;
    EXPECT_TRUE(log.ends_with("FILES=40\r\n")) << log;
    EXPECT_EQ(inodeOf(f.folder / "build.log"), inode) << "appended to, not replaced";

    ProgramResult piped = f.shell(vln + "/dev/stdout | cat > piped.txt");
    EXPECT_EQ(piped.exitCode, 0) << piped.errors;
    EXPECT_TRUE(readFile(f.folder / "piped.txt").ends_with("FILES=40\r\n"));
    EXPECT_EQ(readFile(f.folder / "s.sys"), "FILES=20\r\n");
}

// A FIFO as the output is opened without waiting for a reader: with none the
// output cannot be opened, at once; with one it is written. Another user's
// FIFO in a sticky folder is not written even with a reader.
TEST(FileSafety, AFifoOutputIsNeverWaitedForNorAnotherUsersWritten) {
    NEED_ROOT();
    Folder f;
    f.shareWithASecret();
    const struct {
        const char* name;
        const char* owner;
        bool reader;
        int exitCode;
        const char* reason;
    } cases[] = {
        {"fifo", "0", false, 15, "No such device or address"},
        {"fifo", "0", true, 0, ""},
        {"shared/fifo", NOBODY, true, 15, "Permission denied"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.name) + (c.reader ? " read" : " unread");
        ASSERT_EQ(mkfifo((f.folder / c.name).c_str(), 0666), 0);
        ASSERT_EQ(f.shell(std::string("chown ") + c.owner + " " + c.name).exitCode, 0);
        const int reader = c.reader ? open((f.folder / c.name).c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // A program that waited would be ended after a minute (exit 124).
        ProgramResult run =
            f.shell(std::string("timeout 60 '") + VLN_PROGRAM + "' s.sys u.upd " + c.name);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << run.output;
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.output.ends_with(std::string("\n\nCould not open output file ") +
                                             c.name + ".\n"))
                << what << run.output;
            EXPECT_EQ(run.errors, std::string("vln: ") + c.name + ": " + c.reason + "\n") << what;
        }
        if (reader >= 0) {
            char got[64] = {};
            const ssize_t count = read(reader, got, sizeof got);
            EXPECT_EQ(std::string(got, count > 0 ? static_cast<std::size_t>(count) : 0),
                      c.exitCode == 0 ? "FILES=40\r\n" : "")
                << what;
            close(reader);
        }
        unlink((f.folder / c.name).c_str());
    }
    EXPECT_EQ(listFolder(f.folder.path), "s.sys secret shared u.upd");
}

// A world-writable sticky folder and a group folder with the set-group-ID
// bit, each with another user's link in it to "private", a folder only root
// may enter: as a folder on the way ("d/NAME") or as the file ("NAME"), it is
// not followed for vln's source or output, tsy's control file or log.
TEST(FileSafety, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    NEED_ROOT();
    const struct {
        const char* program;
        const char* file;              // in private
        std::vector<std::string> args; // NAME stands for the name through the link
        int exitCode;
        const char* message;
    } runs[] = {
        {VLN_PROGRAM, "config.sys", {"NAME", "u.upd", "out.sys"}, 12, "File NAME not found."},
        {VLN_PROGRAM,
         "config.sys",
         {"s.sys", "u.upd", "NAME"},
         15,
         "Could not open output file NAME."},
        {TSY_PROGRAM, "control.txt", {"NAME", "log.txt"}, 12, "File NAME not found."},
        {TSY_PROGRAM,
         "log.txt",
         {"control.txt", "NAME"},
         13,
         "Could not open log file NAME for output."},
    };
    for (unsigned mode : {01777u, 02770u}) {
        for (bool folderPart : {true, false}) {
            for (const auto& r : runs) {
                Folder f;
                mkdir((f.folder / "private").c_str(), 0700);
                writeFile(f.folder / "private/config.sys", "FILES=20\r\n");
                writeFile(f.folder / "private/control.txt", "echo ran >> ran.txt\n");
                writeFile(f.folder / "private/log.txt", "old entry\r\n");
                writeFile(f.folder / "control.txt", "echo ran >> ran.txt\n");
                mkdir((f.folder / "shared").c_str(), 0700);
                ASSERT_EQ(chown((f.folder / "shared").c_str(), 0, 4242), 0);
                chmod((f.folder / "shared").c_str(), mode);
                const std::string link = folderPart ? "shared/d" : "shared/" + std::string(r.file);
                const std::string target =
                    folderPart ? "../private" : "../private/" + std::string(r.file);
                ASSERT_EQ(symlink(target.c_str(), (f.folder / link).c_str()), 0);
                ASSERT_EQ(lchown((f.folder / link).c_str(), 65534, 65534), 0);
                const std::string name = folderPart ? link + "/" + r.file : link;
                std::vector<std::string> args = r.args;
                for (std::string& arg : args) {
                    arg = arg == "NAME" ? name : arg;
                }
                std::string message = r.message;
                message.replace(message.find("NAME"), 4, name);
                const std::string what = (mode == 01777u ? "sticky " : "group ") + name;
                ProgramResult run = runProgram(r.program, args, f.folder.path);
                EXPECT_EQ(run.exitCode, r.exitCode) << what << run.output;
                EXPECT_TRUE(run.output.ends_with("\n\n" + message + "\n")) << what << run.output;
                EXPECT_TRUE(run.errors.ends_with(": " + name + ": Permission denied\n"))
                    << what << run.errors;
                EXPECT_EQ(readFile(f.folder / "private/config.sys"), "FILES=20\r\n") << what;
                EXPECT_EQ(readFile(f.folder / "private/log.txt"), "old entry\r\n") << what;
                EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << what << ": nothing ran";
                EXPECT_FALSE(fileExists(f.folder / "out.sys")) << what;
            }
        }
    }
}

// A second name of a file made in a sticky folder, even by root, is not
// written through: the folder lets others take such names away or add them.
TEST(FileSafety, AFileWithASecondNameInAStickyFolderIsNotWritten) {
    NEED_ROOT();
    Folder f;
    f.shareWithASecret();
    writeFile(f.folder / "secret-log.txt", "old entry\r\n");
    writeFile(f.folder / "control.txt", "old entry\necho ran >> ran.txt\n");
    ASSERT_EQ(link((f.folder / "secret").c_str(), (f.folder / "shared/out.sys").c_str()), 0);
    ASSERT_EQ(link((f.folder / "secret-log.txt").c_str(), (f.folder / "shared/log.txt").c_str()),
              0);
    for (const char* source : {"s.sys", "shared/out.sys"}) {
        ProgramResult run =
            runProgram(VLN_PROGRAM, {source, "u.upd", "shared/out.sys"}, f.folder.path);
        EXPECT_EQ(run.exitCode, 15) << source << run.output;
        EXPECT_TRUE(run.output.ends_with("\n\nCould not open output file shared/out.sys.\n"))
            << run.output;
        EXPECT_TRUE(run.errors.ends_with("vln: shared/out.sys: Too many links\n")) << run.errors;
    }
    ProgramResult run = runProgram(TSY_PROGRAM, {"control.txt", "shared/log.txt"}, f.folder.path);
    EXPECT_EQ(run.exitCode, 13) << run.output;
    EXPECT_TRUE(run.output.ends_with("\n\nCould not open log file shared/log.txt for output.\n"))
        << run.output;
    EXPECT_EQ(run.errors, "tsy: shared/log.txt: Too many links\n");
    EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << "nothing ran";
    EXPECT_EQ(readFile(f.folder / "secret"), "root only\n");
    EXPECT_EQ(readFile(f.folder / "secret-log.txt"), "old entry\r\n");
    EXPECT_EQ(listFolder(f.folder / "shared"), "log.txt out.sys");
}

TEST(FileSafety, VlnRefusesALinkPlantedInAStickyFolder) {
    NEED_ROOT();
    Folder f;
    f.shareWithASecret();
    ProgramResult planted = runProgram("/usr/bin/setpriv",
                                       {"--reuid", NOBODY, "--regid", NOBODY, "--clear-groups",
                                        "ln", "-s", "../secret", "shared/out.sys"},
                                       f.folder.path);
    ASSERT_EQ(planted.exitCode, 0) << planted.errors;
    ProgramResult run =
        runProgram(VLN_PROGRAM, {"s.sys", "u.upd", "shared/out.sys"}, f.folder.path);
    EXPECT_EQ(run.exitCode, 15);
    EXPECT_TRUE(run.output.ends_with("\n\nCould not open output file shared/out.sys.\n"))
        << run.output;
    EXPECT_EQ(run.errors, "vln: shared/out.sys: Permission denied\n");
    EXPECT_EQ(readFile(f.folder / "secret"), "root only\n");
}

// Another user's link as tsy's log, in a sticky folder: nothing runs, also
// when the file it leads to lists every entry of the control file (it is
// not read, so the run does not take it for its log).
TEST(FileSafety, TsyRefusesAPlantedLinkAsItsLogBeforeRunningAnything) {
    NEED_ROOT();
    for (const char* target : {"../secret", "../list.txt"}) {
        Folder f;
        f.shareWithASecret();
        writeFile(f.folder / "list.txt", "echo ran >> ran.txt\r\n");
        ASSERT_EQ(symlink(target, (f.folder / "shared/log.txt").c_str()), 0);
        ASSERT_EQ(lchown((f.folder / "shared/log.txt").c_str(), 65534, 65534), 0);
        writeFile(f.folder / "control.txt", "echo ran >> ran.txt\n");
        ProgramResult run =
            runProgram(TSY_PROGRAM, {"control.txt", "shared/log.txt"}, f.folder.path);
        EXPECT_EQ(run.exitCode, 13) << target << run.output;
        EXPECT_TRUE(
            run.output.ends_with("\n\nCould not open log file shared/log.txt for output.\n"))
            << target << run.output;
        EXPECT_EQ(run.errors, "tsy: shared/log.txt: Permission denied\n") << target;
        EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << target << ": nothing ran";
        EXPECT_EQ(readFile(f.folder / "secret"), "root only\n");
        EXPECT_EQ(readFile(f.folder / "list.txt"), "echo ran >> ran.txt\r\n");
    }
}

// An entry swaps the log for another user's link to a root-only file: the
// name no longer names the log, so nothing more is written anywhere.
TEST(FileSafety, TsyRefusesALogSwappedForAPlantedLinkWhileAnEntryRuns) {
    NEED_ROOT();
    Folder f;
    f.shareWithASecret();
    writeFile(f.folder / "shared/log.txt", "old entry\r\n");
    writeFile(f.folder / "control.txt", "old entry\nrm shared/log.txt && setpriv --reuid " +
                                            std::string(NOBODY) +
                                            " --regid 65534 --clear-groups ln -s ../secret "
                                            "shared/log.txt\n");
    ProgramResult run = runProgram(TSY_PROGRAM, {"control.txt", "shared/log.txt"}, f.folder.path);
    EXPECT_EQ(run.exitCode, 13) << run.output;
    EXPECT_TRUE(run.output.ends_with("\n\nCould not write log file shared/log.txt.\n"))
        << run.output;
    EXPECT_EQ(readFile(f.folder / "secret"), "root only\n");
}

unsigned modeOf(const std::string& name) {
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mode & 07777;
}

// A new output is as private as its source, as a copy would be: its bits
// less the umask, set-id and sticky bits dropped, and a folder's default
// access list (set with setfacl where it is installed) lets nobody else in.
// A new log of tsy has the bits of a created file.
TEST(FileSafety, ANewOutputIsAsPrivateAsItsSource) {
    POSIX_ONLY();
    Folder f;
    const bool inherits =
        f.shell("command -v setfacl >/dev/null && setfacl -d -m u:" + std::string(NOBODY) +
                ":rwx,o::rwx .")
            .exitCode == 0;
    const std::string vln = std::string("'") + VLN_PROGRAM + "' s.sys u.upd ";
    const struct {
        unsigned source;
        const char* umask;
        unsigned expected;
    } cases[] = {
        {0600, "022", 0600}, {04750, "022", 0750}, {0664, "002", 0664}, {0644, "077", 0600}};
    for (const auto& c : cases) {
        chmod((f.folder / "s.sys").c_str(), c.source);
        const std::string out = "out-" + std::to_string(c.source);
        ProgramResult run = f.shell(std::string("umask ") + c.umask + "; " + vln + out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(readFile(f.folder / out), "FILES=40\r\n");
        EXPECT_EQ(modeOf(f.folder / out), c.expected) << std::oct << c.source << " " << c.umask;
        if (inherits) {
            EXPECT_EQ(f.shell("getfacl -c " + out + " | grep -c user:").output, "1\n")
                << out << ": no entry but the owner's";
        }
    }
    writeFile(f.folder / "control.txt", "true\n");
    ProgramResult run = f.shell(std::string("umask 027; '") + TSY_PROGRAM + "' control.txt log");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(modeOf(f.folder / "log"), 0640u);
    if (inherits) {
        EXPECT_EQ(f.shell("getfacl -c log | grep -c user:").output, "1\n")
            << "log: no entry but the owner's";
    }
    if (!inherits) {
        GTEST_SKIP() << "modes checked; setfacl is not installed, so no default access list";
    }
}

// A new output in a set-group-ID folder takes the folder's group: where that
// is not the source's, its members get none of the source's group bits.
TEST(FileSafety, ANewOutputOfAnotherGroupGivesThatGroupNothing) {
    NEED_ROOT();
    Folder f;
    mkdir((f.folder / "team").c_str(), 0700);
    ASSERT_EQ(chown((f.folder / "team").c_str(), 0, 4242), 0);
    chmod((f.folder / "team").c_str(), 02770);
    chmod((f.folder / "s.sys").c_str(), 0640);
    for (gid_t sourceGroup : {0u, 4242u}) {
        ASSERT_EQ(chown((f.folder / "s.sys").c_str(), 0, sourceGroup), 0);
        const std::string out = "team/preview-" + std::to_string(sourceGroup) + ".sys";
        ProgramResult run =
            f.shell(std::string("umask 022; '") + VLN_PROGRAM + "' s.sys u.upd " + out);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        struct stat st {};
        stat((f.folder / out).c_str(), &st);
        EXPECT_EQ(st.st_gid, 4242u) << out;
        EXPECT_EQ(st.st_mode & 07777, sourceGroup == 4242 ? 0640u : 0600u) << out;
        EXPECT_EQ(readFile(f.folder / out), "FILES=40\r\n");
    }
}

// Run as an ordinary user in a world-writable folder that is not sticky:
// neither root's log nor the user's own read-only one is replaced, and tsy
// stops before it runs anything; a listing of what would run reads it.
TEST(FileSafety, TsyRefusesALogTheUserMayNotWriteBeforeRunningAnything) {
    NEED_ROOT();
    Folder f;
    chmod(f.folder.path.c_str(), 0777);
    writeFile(f.folder / "control.txt", "echo ran >> ran.txt\n");
    for (bool own : {false, true}) {
        writeFile(f.folder / "log.txt", "old entry\r\n");
        ASSERT_EQ(chown((f.folder / "log.txt").c_str(), own ? 65534 : 0, own ? 65534 : 0), 0);
        chmod((f.folder / "log.txt").c_str(), own ? 0444 : 0644);
        ProgramResult run = runProgram("/usr/bin/setpriv",
                                       {"--reuid", NOBODY, "--regid", NOBODY, "--clear-groups",
                                        TSY_PROGRAM, "control.txt", "log.txt"},
                                       f.folder.path);
        EXPECT_EQ(run.exitCode, 13) << own << run.output;
        EXPECT_TRUE(run.output.ends_with("\n\nCould not open log file log.txt for output.\n"))
            << run.output;
        EXPECT_EQ(run.errors, "tsy: log.txt: Permission denied\n") << own;
        EXPECT_EQ(readFile(f.folder / "log.txt"), "old entry\r\n") << own;
        EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << own << ": nothing ran";
        // A listing only reads the log, so the user may see what would run.
        ProgramResult listed = runProgram("/usr/bin/setpriv",
                                          {"--reuid", NOBODY, "--regid", NOBODY, "--clear-groups",
                                           TSY_PROGRAM, ",l", "control.txt", "log.txt"},
                                          f.folder.path);
        EXPECT_EQ(listed.exitCode, 0) << own << listed.output;
        EXPECT_TRUE(listed.output.ends_with("Pending echo ran >> ran.txt\n")) << listed.output;
        EXPECT_EQ(readFile(f.folder / "log.txt"), "old entry\r\n") << own;
        EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << own << ": nothing ran";
    }
}

} // namespace
