// A run keeps to the files its names led to when it began: names that come
// to name another file while the run is held at a FIFO (or while an entry
// runs), links flipped by another user in a sticky folder, another user's
// file there, and the keyboard's interrupt between two entries after tsy
// replaced its log. The cases that need another user run as root only; none
// runs under Wine.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const char* const NOBODY = "65534";
const char SOURCE[] = "FILES=20\r\n";
const char OTHER[] = "OTHER=1\r\n";
const char SECRET[] = "root only\r\n";

struct Folder {
    ScratchFolder folder;
    Folder() {
        chmod(folder.path.c_str(), 0755); // another user may come in
        writeFile(folder / "s.sys", SOURCE);
        writeFile(folder / "other.sys", OTHER);
        writeFile(folder / "log.txt", "echo old\r\n");
        mkfifo((folder / "u.fifo").c_str(), 0600);
        mkfifo((folder / "c.fifo").c_str(), 0600);
    }
    void shell(const std::string& line) {
        ProgramResult done = runProgram("/bin/sh", {"-c", line}, folder.path);
        ASSERT_EQ(done.exitCode, 0) << line << ": " << done.errors;
    }
    void asNobody(const std::string& line) {
        shell("setpriv --reuid " + std::string(NOBODY) + " --regid " + NOBODY +
              " --clear-groups sh -c '" + line + "'");
    }
    // A world-writable sticky folder "shared" and beside it "secret", a file
    // only root may read.
    void shareWithASecret() {
        mkdir((folder / "shared").c_str(), 0777);
        chmod((folder / "shared").c_str(), 01777);
        writeFile(folder / "secret", SECRET);
        chmod((folder / "secret").c_str(), 0600);
    }
    // No name in the folder is a dot name: no new file was left beside a target.
    bool leftNoNewFile() {
        return std::string(" ").append(listFolder(folder.path)).find(" .") == std::string::npos;
    }
};

// Runs the program and holds it where it reads the FIFO: once the program
// has the FIFO open, swap runs, then the FIFO gets bytes and its end. A
// program that ends before it opens the FIFO is not held.
template <typename Swap>
ProgramResult runHeldAtFifo(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, const std::string& fifo,
                            const std::string& bytes, Swap swap) {
    std::atomic<bool> ended{false};
    ProgramResult result;
    std::thread runner([&] {
        result = runProgram(program, args, folder);
        ended = true;
    });
    int fd = -1;
    while (!ended && fd < 0) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // ENXIO until it has a reader
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (fd >= 0) {
        swap();
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    runner.join();
    return result;
}

const std::string UPDATE = "LL FILES\nLR FILES=40\n";
const std::string CONTROL = "echo new >> ran.txt\n";

// While the run is held, the name comes to name another file, or none: an
// editor's save, another user's rename, a removal. Nothing is written
// anywhere, and the file that took the name keeps what it holds.
struct Swap {
    const char* what;
    bool tsy;
    std::vector<std::string> args;
    const char* setup; // run in the folder before the run
    const char* line;  // run in the folder while the run is held
    const char* name;  // the name whose file must stay as the swap left it
};

const Swap SWAPS[] = {
    {"source saved by a rename", false, {"s.sys", "u.fifo"}, ":", "mv other.sys s.sys", "s.sys"},
    {"source removed", false, {"s.sys", "u.fifo"}, ":", "rm s.sys", "s.sys"},
    {"hard-linked source (rewritten in place) swapped",
     false,
     {"s.sys", "u.fifo"},
     "ln s.sys s.link && ln other.sys other.link",
     "mv other.sys s.sys",
     "s.sys"},
    {"output replaced",
     false,
     {"s.sys", "u.fifo", "out.sys"},
     "cp s.sys out.sys",
     "mv other.sys out.sys",
     "out.sys"},
    {"new output made meanwhile",
     false,
     {"s.sys", "u.fifo", "new.sys"},
     ":",
     "cp other.sys new.sys",
     "new.sys"},
    {"log saved by a rename", true, {"c.fifo", "log.txt"}, ":", "mv other.sys log.txt", "log.txt"},
    {"log made a link",
     true,
     {"c.fifo", "log.txt"},
     ":",
     "rm log.txt && ln -s other.sys log.txt",
     "other.sys"},
};

TEST(KeptFile, ANameThatComesToNameAnotherFileIsNotWritten) {
    POSIX_ONLY();
    for (const Swap& s : SWAPS) {
        Folder f;
        f.shell(s.setup);
        std::string kept = "<not held>";
        ProgramResult run =
            runHeldAtFifo(s.tsy ? TSY_PROGRAM : VLN_PROGRAM, s.args, f.folder.path,
                          f.folder / (s.tsy ? "c.fifo" : "u.fifo"), s.tsy ? CONTROL : UPDATE, [&] {
                              f.shell(s.line);
                              kept = readFile(f.folder / s.name);
                          });
        const std::string& name = s.tsy ? s.args[1] : s.args.size() > 2 ? s.args[2] : s.args[0];
        if (s.tsy) {
            EXPECT_EQ(run.exitCode, 13) << s.what << run.output;
            EXPECT_TRUE(run.output.ends_with("\n\nCould not write log file " + name + ".\n"))
                << s.what << run.output;
            EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << s.what << ": nothing ran";
        } else {
            EXPECT_EQ(run.exitCode, 15) << s.what << run.output;
            EXPECT_TRUE(run.output.ends_with("\n\nCould not open output file " + name + ".\n"))
                << s.what << run.output;
        }
        EXPECT_EQ(run.errors, std::string(s.tsy ? "tsy: " : "vln: ") + name +
                                  ": renamed or replaced during the run\n")
            << s.what;
        EXPECT_EQ(readFile(f.folder / s.name), kept) << s.what;
        EXPECT_TRUE(f.leftNoNewFile()) << s.what << ": " << listFolder(f.folder.path);
        if (fileExists(f.folder / "s.link")) {
            EXPECT_EQ(readFile(f.folder / "s.link"), SOURCE) << s.what;
        }
    }
}

// The name is looked at again just before the new file takes it: a swap
// while vln is held in the middle of its write (its detail echo of the
// output, on a pipe nobody reads yet) leaves the swapped-in file as it is.
TEST(KeptFile, ASwapDuringTheWriteIsNotOverwritten) {
    POSIX_ONLY();
    Folder f;
    std::string lines;
    for (int i = 0; i < 10000; i++) {
        lines += "LINE " + std::to_string(100000 + i) + " of the source\r\n";
    }
    writeFile(f.folder / "s.sys", lines);
    writeFile(f.folder / "u.upd", "LL LINE 100000\nLR CHANGED\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        close(out[0]);
        if (chdir(f.folder.path.c_str()) == 0) {
            execl(VLN_PROGRAM, VLN_PROGRAM, ",d", "s.sys", "u.upd", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    char chunk[4096];
    ssize_t got = 1;
    // The echo of the output's second line: the rest, more than a pipe
    // holds, waits for a reader.
    while (got > 0 && seen.find("LINE 100001") == std::string::npos) {
        got = read(out[0], chunk, sizeof chunk);
        seen.append(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    f.shell("mv other.sys s.sys");
    while (got > 0) {
        got = read(out[0], chunk, sizeof chunk);
        seen.append(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    close(out[0]);
    EXPECT_EQ(waitForProgram(pid), 15);
    EXPECT_TRUE(seen.ends_with("\n\nCould not open output file s.sys.\n"))
        << seen.substr(seen.size() > 200 ? seen.size() - 200 : 0);
    EXPECT_TRUE(readFile(f.folder / "s.sys") == OTHER) << "the swapped-in file was overwritten";
    EXPECT_TRUE(f.leftNoNewFile()) << listFolder(f.folder.path);
}

// An entry puts another file in the log's place: the run stops before the
// next entry, records nothing more and leaves that file as it is.
TEST(KeptFile, AnEntryThatPutsAnotherFileInTheLogsPlaceEndsTheRun) {
    POSIX_ONLY();
    const std::pair<const char*, const char*> swaps[] = {
        {"mv other.sys log.txt", "log.txt"},
        {"rm log.txt && ln -s other.sys log.txt", "other.sys"}};
    for (const auto& [swap, holder] : swaps) {
        Folder f;
        writeFile(f.folder / "control.txt",
                  "echo one >> ran.txt\n" + std::string(swap) + "\necho three >> ran.txt\n");
        ProgramResult run = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.folder.path);
        EXPECT_EQ(run.exitCode, 13) << swap << run.output;
        EXPECT_TRUE(run.output.ends_with("\n\nCould not write log file log.txt.\n")) << swap;
        EXPECT_EQ(run.errors, "tsy: log.txt: renamed or replaced during the run\n") << swap;
        EXPECT_EQ(readFile(f.folder / "ran.txt"), "one\n") << swap;
        EXPECT_EQ(readFile(f.folder / holder), OTHER) << swap;
        EXPECT_TRUE(f.leftNoNewFile()) << swap << ": " << listFolder(f.folder.path);
    }
}

// Another user flips her own file in a sticky folder with a link to a file
// only root may read, while root's run is held: whichever way the flip goes,
// the secret is never loaded, so it reaches no file.
struct Flip {
    bool tsy;
    bool linkFirst; // the link stands when the run starts; her file replaces it
    int exitCode;
    const char* message; // with the name
};

const Flip FLIPS[] = {
    {false, true, 12, "\n\nFile %s not found.\n"},
    {false, false, 15, "\n\nCould not open output file %s.\n"},
    {true, true, 13, "\n\nCould not open log file %s for output.\n"},
    {true, false, 13, "\n\nCould not write log file %s.\n"},
};

TEST(KeptFile, AFlipToAFileOnlyRootMayReadNeverLeaksIt) {
    NEED_ROOT();
    for (const Flip& flip : FLIPS) {
        Folder f;
        f.shareWithASecret();
        const std::string name = flip.tsy ? "shared/tsy.log" : "shared/conf.sys";
        const std::string link = "ln -s ../secret " + name;
        const std::string own =
            "rm -f " + name + " && printf \"echo hers\\r\\n\" > " + name + " && chmod 644 " + name;
        f.asNobody(flip.linkFirst ? link : own);
        const std::string flipped =
            flip.linkFirst ? "rm " + name + " && " + own : "rm " + name + " && " + link;
        std::vector<std::string> args = flip.tsy ? std::vector<std::string>{"c.fifo", name}
                                                 : std::vector<std::string>{name, "u.fifo"};
        bool flippedDuringTheRun = false;
        ProgramResult run = runHeldAtFifo(flip.tsy ? TSY_PROGRAM : VLN_PROGRAM, args, f.folder.path,
                                          f.folder / (flip.tsy ? "c.fifo" : "u.fifo"),
                                          flip.tsy ? CONTROL : UPDATE, [&] {
                                              f.asNobody(flipped);
                                              flippedDuringTheRun = true;
                                          });
        // A run that refused the link at once never read the FIFO.
        EXPECT_EQ(flippedDuringTheRun, !flip.linkFirst);
        if (!flippedDuringTheRun) {
            f.asNobody(flipped);
        }
        const std::string where = std::string(flip.tsy ? "tsy" : "vln") +
                                  (flip.linkFirst ? ", link first" : ", her file first");
        EXPECT_EQ(run.exitCode, flip.exitCode) << where << run.output;
        std::string message = flip.message;
        message.replace(message.find("%s"), 2, name);
        EXPECT_TRUE(run.output.ends_with(message)) << where << run.output;
        EXPECT_EQ(run.output.find("root only"), std::string::npos) << where;
        EXPECT_EQ(readFile(f.folder / "secret"), SECRET) << where;
        struct stat st {};
        if (lstat((f.folder / name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const std::string hers = readFile(f.folder / name);
            EXPECT_EQ(hers, "echo hers\r\n") << where;
        }
        EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << where << ": nothing ran";
    }
}

// Another user's link in a sticky folder is not read as an update file or
// a control file either: the file it leads to is never opened.
TEST(KeptFile, APlantedLinkIsReadAsNoUpdateOrControlFile) {
    NEED_ROOT();
    struct Reader {
        bool tsy;
        int exitCode;
        const char* message;
    };
    for (const Reader& r : {Reader{false, 14, "\n\nFile <shared/in.txt> not found.\n"},
                            Reader{true, 12, "\n\nFile shared/in.txt not found.\n"}}) {
        Folder f;
        f.shareWithASecret();
        writeFile(f.folder / "lines.txt", "echo planted >> ran.txt\n");
        f.asNobody("ln -s ../lines.txt shared/in.txt");
        std::vector<std::string> args = r.tsy ? std::vector<std::string>{"shared/in.txt", "log.txt"}
                                              : std::vector<std::string>{"s.sys", "shared/in.txt"};
        ProgramResult run = runProgram(r.tsy ? TSY_PROGRAM : VLN_PROGRAM, args, f.folder.path);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        EXPECT_TRUE(run.output.ends_with(r.message)) << run.output;
        EXPECT_EQ(run.errors,
                  std::string(r.tsy ? "tsy" : "vln") + ": shared/in.txt: Permission denied\n");
        EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << "nothing ran";
        EXPECT_EQ(readFile(f.folder / "s.sys"), SOURCE);
        EXPECT_EQ(readFile(f.folder / "log.txt"), "echo old\r\n");
    }
}

// In a world-writable sticky folder root writes its own files and those of
// the folder's owner, but not another user's, whatever the system's rule.
TEST(KeptFile, AnotherUsersFileInAStickyFolderIsNotWritten) {
    NEED_ROOT();
    struct Owners {
        uid_t file;
        uid_t folder;
        bool written;
    };
    for (const Owners& o :
         {Owners{65534, 0, false}, Owners{0, 0, true}, Owners{65534, 65534, true}}) {
        for (bool tsy : {false, true}) {
            Folder f;
            f.shareWithASecret();
            ASSERT_EQ(chown((f.folder / "shared").c_str(), o.folder, o.folder), 0);
            const std::string name = tsy ? "shared/log.txt" : "shared/conf.sys";
            const std::string text = tsy ? "echo old\r\n" : SOURCE;
            writeFile(f.folder / name, text);
            ASSERT_EQ(chown((f.folder / name).c_str(), o.file, o.file), 0);
            chmod((f.folder / name).c_str(), 0666);
            writeFile(f.folder / "u.upd", UPDATE);
            writeFile(f.folder / "control.txt", CONTROL);
            std::vector<std::string> args = tsy ? std::vector<std::string>{"control.txt", name}
                                                : std::vector<std::string>{name, "u.upd"};
            ProgramResult run = runProgram(tsy ? TSY_PROGRAM : VLN_PROGRAM, args, f.folder.path);
            const std::string where = std::string(tsy ? "tsy" : "vln") + ", file of " +
                                      std::to_string(o.file) + ", folder of " +
                                      std::to_string(o.folder);
            if (o.written) {
                EXPECT_EQ(run.exitCode, 0) << where << run.output;
                EXPECT_NE(readFile(f.folder / name), text) << where;
                continue;
            }
            EXPECT_EQ(run.exitCode, tsy ? 13 : 15) << where << run.output;
            EXPECT_TRUE(
                run.output.ends_with(tsy ? "\n\nCould not open log file " + name + " for output.\n"
                                         : "\n\nCould not open output file " + name + ".\n"))
                << where << run.output;
            EXPECT_EQ(run.errors,
                      std::string(tsy ? "tsy: " : "vln: ") + name + ": Permission denied\n")
                << where;
            EXPECT_EQ(readFile(f.folder / name), text) << where;
            EXPECT_FALSE(fileExists(f.folder / "ran.txt")) << where << ": nothing ran";
        }
    }
}

// An entry writes to the log, so tsy replaces it before the record; a later
// entry leaves behind a process that sends tsy the keyboard's interrupt
// twice while the entries after it run and tsy goes from one to the next.
// The run goes on.
TEST(KeptFile, AnInterruptAfterTheLogWasReplacedDoesNotEndTheRun) {
    POSIX_ONLY();
    Folder f;
    writeFile(f.folder / "control.txt",
              "echo junk >> log.txt\n"
              "(kill -INT $PPID; sleep 0.2; kill -INT $PPID; touch sent) &\n"
              "while [ ! -e sent ]; do sleep 0.05; done\n"
              "echo after >> ran.txt\n");
    ProgramResult run = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.folder.path);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.ends_with("Updates complete.\n")) << run.output;
    EXPECT_EQ(readFile(f.folder / "ran.txt"), "after\n");
    std::string log = readFile(f.folder / "log.txt");
    EXPECT_TRUE(log.starts_with("echo old\r\necho junk >> log.txt\r\n")) << log;
    EXPECT_TRUE(log.ends_with("echo after >> ran.txt\r\n")) << log;
}

} // namespace
