// How the programs behave when started in an odd state, end to end: closed
// standard descriptors, a console reader that is gone, a file-size limit,
// a signal at the notes pause on a terminal, a file the user may not read.
// Each run is a forked child that sets up that state before it starts the
// program. Most are POSIX matters and are skipped under Wine; the reason line
// for a missing file is checked on both systems.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string VLN = VLN_PROGRAM;
#ifdef TSY_PROGRAM
const std::string TSY = TSY_PROGRAM;
#endif

// What the child does to itself before it starts the program.
struct ChildSetup {
    std::vector<int> closed; // descriptors closed (1: output is not collected)
    bool readerGone = false; // standard output is a pipe that nobody reads
    long fileSizeLimit = 0;  // bytes; 0: none
    uid_t user = 0;          // run as this user when not 0 (needs root)
    long processLimit = 0;   // processes of the user, as "prlimit --nproc"; 0: none
};

ChildSetup readerGone() {
    ChildSetup setup;
    setup.readerGone = true;
    return setup;
}

ChildSetup fileSizeLimit(long bytes) {
    ChildSetup setup;
    setup.fileSizeLimit = bytes;
    return setup;
}

struct ChildResult {
    ProgramResult result;
    int status = 0;
};

[[noreturn]] void startInChild(const std::string& program, const std::vector<std::string>& args,
                               const std::string& folder, const ChildSetup& setup) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (setup.fileSizeLimit > 0) {
        rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                     static_cast<rlim_t>(setup.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(setup.user) != 0 || setuid(setup.user) != 0)) {
        _exit(126);
    }
    // Set as the user, after setuid: a limit the user is over already at
    // setuid time would fail the exec itself. The leak check of a sanitized
    // build needs a process of its own at the end, which the limit refuses.
    if (setup.processLimit > 0) {
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string withoutLeakCheck =
            std::string(options != nullptr ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", withoutLeakCheck.c_str(), 1);
        rlimit limit{static_cast<rlim_t>(setup.processLimit),
                     static_cast<rlim_t>(setup.processLimit)};
        setrlimit(RLIMIT_NPROC, &limit);
    }
    for (int fd : setup.closed) {
        close(fd);
    }
    if (chdir(folder.c_str()) == 0) {
        execv(program.c_str(), argv.data());
    }
    _exit(127);
}

void readAll(int fd, std::string& sink) {
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        sink.append(chunk, static_cast<std::size_t>(got > 0 ? got : 0));
    }
    close(fd);
}

ChildResult runSetUp(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder, const ChildSetup& setup) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return ChildResult{};
    }
    if (setup.readerGone) {
        close(outPipe[0]); // before the fork: no write of the child ever finds a reader
        outPipe[0] = -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        startInChild(program, args, folder, setup);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ChildResult child;
    // The output is small; the error pipe is read after it.
    if (outPipe[0] >= 0) {
        readAll(outPipe[0], child.result.output);
    }
    readAll(errPipe[0], child.result.errors);
    while (waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
    }
    child.result.exitCode = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
    return child;
}

const char SOURCE[] = "FILES=20\nBUFFERS=30\nSHELL=C:\\COMMAND.COM\n";
const char UPDATE[] = "LL FILES\nLR FILES=40\n";
const char WRITTEN[] = "FILES=40\r\nBUFFERS=30\r\nSHELL=C:\\COMMAND.COM\r\n";

// With standard output closed, the first file the program opened took its
// number, and the detail echo went into the output file.
TEST(ProcessHygiene, ClosedStandardDescriptorsTakeNoFileNumber) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "descriptor numbers are a POSIX matter";
    }
    const std::vector<std::vector<int>> closings = {{1}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        ScratchFolder folder;
        writeFile(folder / "a.sys", SOURCE);
        writeFile(folder / "a.upd", UPDATE);
        ChildResult run = runSetUp(VLN, {",d", "a.sys", "a.upd"}, folder.path, ChildSetup{closed});
        EXPECT_EQ(run.result.exitCode, 0) << closed.size() << " closed";
        EXPECT_EQ(readFile(folder / "a.sys"), WRITTEN) << closed.size() << " closed";
        EXPECT_EQ(listFolder(folder.path), "a.sys a.upd");
    }
}

// "vln ,d big.sys upd | head -1": the reader goes away, the run goes on and
// ends with its own exit code.
TEST(ProcessHygiene, AConsoleReaderThatIsGoneChangesNeitherTheRunNorItsCode) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows has no broken-pipe signal";
    }
    struct Case {
        const char* update;
        int exitCode;
        const char* errors;
    };
    for (const Case& c : {Case{UPDATE, 0, ""}, Case{"LL FILES\nLR FILES=40\nLL NOWHERE\n", 1,
                                                    "vln: a.upd:3: LL NOWHERE: not found\n"}}) {
        ScratchFolder folder;
        writeFile(folder / "a.sys", SOURCE);
        writeFile(folder / "a.upd", c.update);
        ChildResult run = runSetUp(VLN, {",d", "a.sys", "a.upd"}, folder.path, readerGone());
        EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(readFile(folder / "a.sys"), WRITTEN);
        EXPECT_EQ(run.result.errors, c.errors);
    }
#ifdef TSY_PROGRAM
    ScratchFolder folder;
    writeFile(folder / "control.txt", appendEntry("one") + "\n");
    ChildResult run = runSetUp(TSY, {"control.txt", "log.txt"}, folder.path, readerGone());
    EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(readFile(folder / "ran.txt"), "one\n");
    EXPECT_EQ(readFile(folder / "log.txt"), appendEntry("one") + "\r\n");
#endif
}

std::string manyLines(int count, const char* word) {
    std::string lines;
    for (int i = 0; i < count; i++) {
        lines += std::string(word) + " " + std::to_string(i) + " of a file past the size limit\n";
    }
    return lines;
}

// Under "ulimit -f" a file that would grow past the limit is a write error:
// the message, the exit code, the reason, the old file whole, no new file.
TEST(ProcessHygiene, AFileSizeLimitIsAWriteError) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows has no file-size limit";
    }
    const long limit = 64 * 1024;
    ScratchFolder folder;
    const std::string source = manyLines(4000, "LINE"); // about 170 KB
    writeFile(folder / "big.sys", source);
    writeFile(folder / "big.upd", "LL LINE 0 \nLR FIRST\n");
    ChildResult run = runSetUp(VLN, {"big.sys", "big.upd"}, folder.path, fileSizeLimit(limit));
    EXPECT_EQ(run.result.exitCode, 15) << "status " << run.status;
    EXPECT_TRUE(run.result.output.ends_with("\n\nCould not write output file big.sys.\n"))
        << run.result.output;
    EXPECT_EQ(run.result.errors, std::string("vln: big.sys: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(readFile(folder / "big.sys"), source);
    EXPECT_EQ(listFolder(folder.path), "big.sys big.upd");
#ifdef TSY_PROGRAM
    const std::string log = manyLines(4000, ": entry");
    writeFile(folder / "log.txt", log);
    writeFile(folder / "control.txt", ": a new entry\n");
    run = runSetUp(TSY, {"control.txt", "log.txt"}, folder.path, fileSizeLimit(limit));
    EXPECT_EQ(run.result.exitCode, 13) << "status " << run.status;
    EXPECT_TRUE(run.result.output.ends_with("\n\nCould not write log file log.txt.\n"))
        << run.result.output;
    EXPECT_EQ(run.result.errors, std::string("tsy: log.txt: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(readFile(folder / "log.txt"), log);
    EXPECT_EQ(listFolder(folder.path), "big.sys big.upd control.txt log.txt");
#endif
}

#ifdef TSY_PROGRAM
// tsy ignores SIGPIPE and SIGXFSZ for itself; the commands it runs must get
// them at their default, or a pipeline would not end as it does from a shell.
TEST(ProcessHygiene, EntriesGetBrokenPipeAndFileSizeSignalsAtTheirDefault) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows has no such signals";
    }
    ScratchFolder folder;
    writeFile(folder / "control.txt", "grep SigIgn /proc/self/status > ignored.txt\n");
    ChildResult run = runSetUp(TSY, {"control.txt", "log.txt"}, folder.path, {});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    std::string line = readFile(folder / "ignored.txt"); // "SigIgn:\t0000000000000000\n"
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
}
#endif

// A copy of a built program in the scratch folder, for a user who may not
// enter the build folder (a clone in /root, say).
std::string programCopy(const std::string& program, const ScratchFolder& folder,
                        const std::string& name) {
    std::filesystem::copy_file(program, folder / name);
    chmod((folder / name).c_str(), 0755);
    return folder / name;
}

// A file that exists but may not be read: the message stays as it is, and
// standard error says why. Root reads every file, so as root the program
// runs as the unprivileged user 65534, from a copy that user can reach.
TEST(ProcessHygiene, AFileThatMayNotBeReadIsReportedWithItsReason) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "file modes and users are a POSIX matter";
    }
    ScratchFolder folder;
    chmod(folder.path.c_str(), 0755);
    writeFile(folder / "secret.sys", SOURCE);
    writeFile(folder / "a.upd", UPDATE);
    writeFile(folder / "control.txt", ": entry\n");
    const bool root = geteuid() == 0;
    chmod((folder / "secret.sys").c_str(), root ? 0600 : 0);
    chmod((folder / "control.txt").c_str(), root ? 0600 : 0);
    ChildSetup setup;
    setup.user = root ? 65534u : 0u;
    const std::string denied = std::strerror(EACCES);
    const std::string vln = root ? programCopy(VLN, folder, "vln") : VLN;
    ChildResult run = runSetUp(vln, {"secret.sys", "a.upd"}, folder.path, setup);
    EXPECT_EQ(run.result.exitCode, 12);
    EXPECT_TRUE(run.result.output.ends_with("\n\nFile secret.sys not found.\n"))
        << run.result.output;
    EXPECT_EQ(run.result.errors, "vln: secret.sys: " + denied + "\n");
#ifdef TSY_PROGRAM
    const std::string tsy = root ? programCopy(TSY, folder, "tsy") : TSY;
    run = runSetUp(tsy, {"control.txt", "log.txt"}, folder.path, setup);
    EXPECT_EQ(run.result.exitCode, 12);
    EXPECT_TRUE(run.result.output.ends_with("\n\nFile control.txt not found.\n"))
        << run.result.output;
    EXPECT_EQ(run.result.errors, "tsy: control.txt: " + denied + "\n");
#endif
}

// The one line on standard error is the same on both systems; standard
// output keeps its message exactly.
TEST(ProcessHygiene, AMissingFileIsReportedWithItsReason) {
    ScratchFolder folder;
    writeFile(folder / "a.upd", UPDATE);
    const std::string missing = std::strerror(ENOENT);
    ProgramResult run = runProgram(VLN, {"nothing.sys", "a.upd"}, folder.path);
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_TRUE(run.output.ends_with("\n\nFile nothing.sys not found.\n")) << run.output;
    EXPECT_EQ(run.errors, "vln: nothing.sys: " + missing + "\n");
#ifdef TSY_PROGRAM
    run = runProgram(TSY, {"nothing.txt", "log.txt"}, folder.path);
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_TRUE(run.output.ends_with("\n\nFile nothing.txt not found.\n")) << run.output;
    EXPECT_EQ(run.errors, "tsy: nothing.txt: " + missing + "\n");
#endif
}

#ifdef TSY_PROGRAM
// Under a process limit no interpreter can be started for now: the entry is
// reported with the reason, not recorded, nothing more runs (exit 10), and
// the next start without the limit runs it. The limit binds no root, so the
// run is the unprivileged user 65534's.
TEST(ProcessHygiene, AStartUnderAProcessLimitIsNotRecorded) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "process limits are a POSIX matter";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: runs as another user, whom the process limit binds";
    }
    ScratchFolder folder;
    chmod(folder.path.c_str(), 0777);
    writeFile(folder / "control.txt", appendEntry("one") + "\n" + appendEntry("two") + "\n");
    writeFile(folder / "log.txt", ": old\r\n");
    ASSERT_EQ(chown((folder / "log.txt").c_str(), 65534, 65534), 0);
    const std::string tsy = programCopy(TSY, folder, "tsy");
    ChildSetup setup;
    setup.user = 65534;
    setup.processLimit = 1;
    ChildResult run = runSetUp(tsy, {"control.txt", "log.txt"}, folder.path, setup);
    EXPECT_EQ(run.result.exitCode, 10) << run.result.output;
    const std::string one = appendEntry("one") + "\n";
    EXPECT_TRUE(run.result.output.ends_with("Applying " + one + "Could not execute " + one))
        << run.result.output;
    EXPECT_TRUE(run.result.errors.starts_with("tsy: ") &&
                run.result.errors.ends_with(std::string(": ") + std::strerror(EAGAIN) + "\n"))
        << run.result.errors;
    EXPECT_EQ(readFile(folder / "log.txt"), ": old\r\n");
    EXPECT_FALSE(fileExists(folder / "ran.txt"));
    setup.processLimit = 0;
    run = runSetUp(tsy, {"control.txt", "log.txt"}, folder.path, setup);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(readFile(folder / "ran.txt"), "one\ntwo\n");
    EXPECT_EQ(readFile(folder / "log.txt"),
              ": old\r\n" + appendEntry("one") + "\r\n" + appendEntry("two") + "\r\n");
}
#endif

// Waits, up to ten seconds, until the terminal is raw (the notes pause has
// begun), reading what the program shows meanwhile.
bool waitUntilRaw(int master, int slave) {
    for (int i = 0; i < 1000; i++) {
        char chunk[4096];
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 10) > 0 && read(master, chunk, sizeof chunk) <= 0) {
            return false;
        }
        termios modes{};
        if (tcgetattr(slave, &modes) == 0 && (modes.c_lflag & ECHO) == 0) {
            return true;
        }
    }
    return false;
}

// The signals whose default action ends a program and that a program can
// catch, sent to it; Ctrl-C and Ctrl-\ are typed instead.
std::vector<int> endingSignalsToSend() {
    std::vector<int> signals = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGSYS,  SIGABRT, SIGSEGV, SIGBUS,
                                SIGFPE,  SIGILL,  SIGTRAP, SIGPOLL};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) {
        signals.push_back(s);
    }
    return signals;
}

// Makes the child a session of its own on the terminal and starts the
// program there, in folder (where a core would go; none is made), with
// every signal at its default and none blocked.
[[noreturn]] void startOnTerminal(int slave, const std::string& program,
                                  const std::string& folder) {
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    for (int s = 1; s < NSIG; s++) {
        signal(s, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    startInChild(program, {",i"}, folder, {});
}

// Ctrl-C or Ctrl-\ typed at the notes pause, or any other signal that would
// end the program sent there: the terminal gets its modes back, and the
// program ends by that signal. Both programs, in turn.
TEST(ProcessHygiene, ASignalAtTheNotesPauseLeavesTheTerminalAsItWas) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "terminal modes are a POSIX matter";
    }
    struct Case {
        int signal;
        const char* typed; // nullptr: the signal is sent
    };
    std::vector<Case> cases = {{SIGINT, "\x03"}, {SIGQUIT, "\x1c"}};
    for (int s : endingSignalsToSend()) {
        cases.push_back({s, nullptr});
    }
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
#ifdef TSY_PROGRAM
        const std::string& program = i % 2 == 0 ? VLN : TSY;
#else
        const std::string& program = VLN;
#endif
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ScratchFolder folder; // made here: the child's exec skips destructors
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            close(master);
            startOnTerminal(slave, program, folder.path);
        }
        bool raw = waitUntilRaw(master, slave);
        EXPECT_TRUE(raw) << "signal " << c.signal << ": the pause never began";
        if (c.typed != nullptr) {
            EXPECT_EQ(write(master, c.typed, 1), 1);
        } else {
            kill(pid, c.signal);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "signal " << c.signal << ", status " << status;
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "signal " << c.signal;
        EXPECT_TRUE((after.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON)) << c.signal;
        close(master);
        close(slave);
    }
}

// The next status a job-control parent reported through the pipe; false
// when none came within ten seconds.
bool nextStatus(int report, int& status) {
    pollfd fd = {report, POLLIN, 0};
    return poll(&fd, 1, 10000) > 0 && read(report, &status, sizeof status) == sizeof status;
}

// Ctrl-Z at the notes pause, where a shell's job control can stop and
// continue the program: the terminal has its modes back while the program is
// stopped, the key's modes again once it is continued, and a key then ends
// the pause as ever. A child plays the shell: it makes the program a job of
// its own in the foreground and reports each change of its state.
TEST(ProcessHygiene, CtrlZAtTheNotesPauseGivesTheTerminalBackUntilContinued) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "terminal modes and job control are a POSIX matter";
    }
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    ScratchFolder folder; // made here: the child's exec skips destructors
    pid_t shell = fork();
    if (shell == 0) {
        setsid();
        close(master);
        close(report[0]);
        ioctl(slave, TIOCSCTTY, 0);
        pid_t job = fork();
        if (job == 0) {
            close(report[1]);
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave, getpid());
            startOnTerminal(slave, VLN, folder.path);
        }
        setpgid(job, job);
        for (;;) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
                _exit(errno == EINTR ? 0 : 1);
            }
            if (write(report[1], &status, sizeof status) != sizeof status || WIFEXITED(status) ||
                WIFSIGNALED(status)) {
                _exit(0);
            }
        }
    }
    close(report[1]);
    EXPECT_TRUE(waitUntilRaw(master, slave)) << "the pause never began";
    int status = 0;
    EXPECT_EQ(write(master, "\x1a", 1), 1);
    ASSERT_TRUE(nextStatus(report[0], status));
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
    termios stopped{};
    ASSERT_EQ(tcgetattr(slave, &stopped), 0);
    EXPECT_EQ(stopped.c_lflag, before.c_lflag) << "while stopped";
    pid_t job = -1;
    ASSERT_EQ(ioctl(master, TIOCGPGRP, &job), 0);
    kill(job, SIGCONT);
    ASSERT_TRUE(nextStatus(report[0], status));
    EXPECT_TRUE(WIFCONTINUED(status)) << status;
    EXPECT_TRUE(waitUntilRaw(master, slave)) << "the key's modes were not taken again";
    EXPECT_EQ(write(master, "x", 1), 1);
    ASSERT_TRUE(nextStatus(report[0], status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    waitpid(shell, &status, 0);
    close(report[0]);
    close(master);
    close(slave);
}

} // namespace
