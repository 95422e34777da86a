// The file-safety guarantees as a user on a shared machine sees them, run
// on the built programs: outputs that name the program's own descriptors, a
// FIFO nobody reads, links planted by another user in a sticky folder (before
// a run and while tsy runs an entry), and files the user may not write. The
// cases that need another user run as root only; none runs under Wine.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const NOBODY = "65534";

#define POSIX_ONLY()                                                                               \
    if (UNDER_WINE) {                                                                              \
        GTEST_SKIP() << "POSIX descriptors, FIFOs and users";                                      \
    }

#define NEED_ROOT()                                                                                \
    POSIX_ONLY();                                                                                  \
    if (geteuid() != 0) {                                                                          \
        GTEST_SKIP() << "needs root: makes files of another user and runs as one";                 \
    }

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

// Opening a FIFO waits for a reader; signals are not held then, so SIGTERM
// ends the program as it ends any other.
TEST(FileSafety, AFifoWithoutAReaderDoesNotHoldOffSigterm) {
    POSIX_ONLY();
    Folder f;
    ASSERT_EQ(mkfifo((f.folder / "fifo").c_str(), 0600), 0);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(f.folder.path.c_str()) != 0) {
            _exit(127);
        }
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(VLN_PROGRAM, VLN_PROGRAM, "s.sys", "u.upd", "fifo", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let it reach the open
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && ended == 0; i++) { // up to 10 s
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "SIGTERM was held back while the FIFO waited for a reader";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(listFolder(f.folder.path), "fifo s.sys u.upd");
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

// Another user's link as tsy's log, in a sticky folder: nothing runs.
TEST(FileSafety, TsyRefusesAPlantedLinkAsItsLogBeforeRunningAnything) {
    NEED_ROOT();
    Folder f;
    f.shareWithASecret();
    ASSERT_EQ(symlink("../secret", (f.folder / "shared/log.txt").c_str()), 0);
    ASSERT_EQ(lchown((f.folder / "shared/log.txt").c_str(), 65534, 65534), 0);
    writeFile(f.folder / "control.txt", "echo ran >> ran.txt\n");
    ProgramResult run = runProgram(TSY_PROGRAM, {"control.txt", "shared/log.txt"}, f.folder.path);
    EXPECT_EQ(run.exitCode, 13) << run.output;
    EXPECT_EQ(run.errors, "tsy: shared/log.txt: Permission denied\n");
    EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << "nothing ran";
    EXPECT_EQ(readFile(f.folder / "secret"), "root only\n");
}

// An entry swaps the log for another user's link to a root-only file: the
// link is looked at when the log is written, and refused.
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
    EXPECT_TRUE(run.output.ends_with("\n\nCould not open log file shared/log.txt for output.\n"))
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
