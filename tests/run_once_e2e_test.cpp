// tsy's promise under the accidents of real use, end to end: two runs on one
// log at once, a run killed or interrupted in the middle, an entry that
// starts tsy on the log of its own run, a control file rewritten or copied
// while a run reads it; and two vln runs on one output at once. Each
// accident is repeated, as races show only now and then, and what ran is
// counted from what the entries left behind.
#include "held_lock.h"
#include "platform_commands.h"
#include "program_banners.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const int TRIALS = 20;

// A program started in folder with standard output to outputFile; in a
// process group of its own when grouped, as a login shell's job is.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, const std::string& outputFile, bool grouped = false) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (grouped) {
            setpgid(0, 0);
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(folder.c_str()) == 0) {
            unsetenv("COMSPEC");
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    if (grouped) {
        setpgid(pid, pid);
    }
    return pid;
}

// The exit code, or 128 + the signal that ended it.
int finish(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How often each line stands in the text.
std::map<std::string, int> countLines(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        counts[line]++;
    }
    return counts;
}

// Entries that each append their name to ran.txt, then pause.
std::string entries(const std::string& prefix, int count, const char* pause) {
    std::string control;
    for (int i = 0; i < count; i++) {
        control += "echo " + prefix + std::to_string(i) + " >> ran.txt; sleep " + pause + "\n";
    }
    return control;
}

std::string echoed(const std::string& prefix, int i) {
    return prefix + std::to_string(i);
}

bool waitingLine(const std::string& output) {
    return output.find("Waiting for another update run on log.txt...\n") != std::string::npos;
}

struct Folder {
    ScratchFolder scratch;
    std::string operator/(const std::string& name) const { return scratch / name; }
};

// Two logins at once: every entry runs once, the log holds it once, and the
// later run says that it waited and then finds nothing new. Every other
// trial starts without a log; with two control files on one log, each
// file's entries run once as well.
TEST(RunOnce, TwoRunsOnOneLogRunEachEntryOnce) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entries are POSIX shell commands";
    }
    const int N = 10;
    for (int trial = 0; trial < TRIALS; trial++) {
        Folder f;
        bool twoControls = trial % 4 == 3;
        writeFile(f / "a.txt", entries("E", N, "0.01"));
        writeFile(f / "b.txt", twoControls ? entries("F", N, "0.01") : entries("E", N, "0.01"));
        if (trial % 2 == 0) {
            writeFile(f / "log.txt", "old entry\r\n");
        }
        pid_t one = start(TSY_PROGRAM, {"a.txt", "log.txt"}, f.scratch.path, f / "out1");
        pid_t two = start(TSY_PROGRAM, {"b.txt", "log.txt"}, f.scratch.path, f / "out2");
        int codes[] = {finish(one), finish(two)};
        std::string outputs[] = {readFile(f / "out1"), readFile(f / "out2")};
        SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + outputs[0] + outputs[1]);
        std::map<std::string, int> ran = countLines(readFile(f / "ran.txt"));
        std::map<std::string, int> logged = countLines(readFile(f / "log.txt"));
        for (const char* prefix :
             twoControls ? std::vector<const char*>{"E", "F"} : std::vector<const char*>{"E"}) {
            for (int i = 0; i < N; i++) {
                EXPECT_EQ(ran[echoed(prefix, i)], 1) << echoed(prefix, i);
                std::string entry = "echo " + echoed(prefix, i) + " >> ran.txt; sleep 0.01";
                EXPECT_EQ(logged[entry], 1) << entry;
            }
        }
        EXPECT_EQ(waitingLine(outputs[0]) + waitingLine(outputs[1]), 1);
        if (!twoControls) {
            // The one that waited found the other's entries logged.
            int waited = waitingLine(outputs[0]) ? 0 : 1;
            EXPECT_EQ(codes[waited], 1);
            EXPECT_EQ(codes[1 - waited], 0);
        }
    }
}

// Whatever ends tsy, at most the entry that was running runs again at the
// next start; Ctrl-C (SIGINT to the whole group) ends only the command.
// A listing (",l") started while a run works on the log waits for it, as a
// run would, and then lists only what that run left; it runs nothing itself.
TEST(RunOnce, AListingWaitsForTheRunningRunAndListsWhatItLeft) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entries are POSIX shell commands";
    }
    Folder f;
    // The running entry holds the log until the listing says it waits (at
    // most 30 s), so the test does not hang on the machine's speed.
    const std::string hold = "echo A >> ran.txt; for i in $(seq 300); do grep -q Waiting out2 "
                             "&& break; sleep 0.1; done";
    writeFile(f / "a.txt", hold + "\necho B >> ran.txt\n");
    writeFile(f / "b.txt", hold + "\necho B >> ran.txt\necho C >> ran.txt\n");
    pid_t run = start(TSY_PROGRAM, {"a.txt", "log.txt"}, f.scratch.path, f / "out1");
    for (int i = 0; i < 1000 && !fileExists(f / "ran.txt"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_t list = start(TSY_PROGRAM, {",l", "b.txt", "log.txt"}, f.scratch.path, f / "out2");
    EXPECT_EQ(finish(list), 0);
    EXPECT_EQ(finish(run), 0);
    const std::string listed = readFile(f / "out2");
    EXPECT_TRUE(waitingLine(listed)) << listed;
    EXPECT_TRUE(listed.ends_with("...\nLooking for updates...\nPending echo C >> ran.txt\n"))
        << listed;
    EXPECT_EQ(readFile(f / "ran.txt"), "A\nB\n");
    EXPECT_EQ(readFile(f / "log.txt"), hold + "\r\necho B >> ran.txt\r\n");
}

TEST(RunOnce, AKilledRunRunsAtMostOneEntryAgain) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "Windows has no such signals";
    }
    const int N = 10;
    const int SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGKILL};
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> moment(20, 480);
    struct Trial {
        Folder f;
        int signal = 0;
        bool goesOn = false;
        std::string trace;
    };
    std::vector<Trial> trials(std::size(SIGNALS) * TRIALS / 2);
    for (std::size_t t = 0; t < trials.size(); t++) {
        trials[t].signal = SIGNALS[t / (TRIALS / 2)];
        writeFile(trials[t].f / "control.txt", entries("E", N, "0.05"));
    }
    // A control file written less than 2 s ago is read again 2 s after the
    // first read, before the first entry runs: every other trial writes its
    // file anew, and its kill falls in that wait; the others' files are older
    // by then, and their kills fall among the entries or after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (std::size_t t = 0; t < trials.size(); t++) {
        Trial& trial = trials[t];
        const Folder& f = trial.f;
        if (t % 2 == 0) {
            writeFile(f / "control.txt", entries("E", N, "0.05"));
        }
        const bool group = trial.signal == SIGINT || trial.signal == SIGQUIT;
        pid_t pid = start(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path, f / "out", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        kill(group ? -pid : pid, trial.signal);
        const int code = finish(pid);
        trial.trace = "signal " + std::to_string(trial.signal) + " trial " + std::to_string(t) +
                      ": " + readFile(f / "out");
        // Before the first entry, a key ends the run, with nothing run;
        // from then on it ends only the command. A kill may also come after
        // the run's end.
        const std::string out = readFile(f / "out");
        const bool entered = out.find("Applying") != std::string::npos;
        const bool ended = code == 0 && out.ends_with("Updates complete.\n");
        trial.goesOn = (group && entered) || ended;
        if (trial.goesOn) {
            EXPECT_EQ(code, 0) << trial.trace; // the run went on to its end
        }
    }
    // A command that outlived a killed tsy has finished by now, and every
    // control file is older than 2 s: each runs again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    int beforeTheFirst = 0;
    for (Trial& trial : trials) {
        SCOPED_TRACE(trial.trace);
        const Folder& f = trial.f;
        beforeTheFirst += fileExists(f / "ran.txt") ? 0 : 1;
        pid_t again = start(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path, f / "out2");
        EXPECT_EQ(finish(again), trial.goesOn ? 1 : 0) << readFile(f / "out2");
        std::map<std::string, int> ran = countLines(readFile(f / "ran.txt"));
        // The entry that was running may run again after a kill; after
        // a key, its command may have ended before it did anything.
        int otherwise = 0;
        for (int i = 0; i < N; i++) {
            int times = ran[echoed("E", i)];
            EXPECT_TRUE(times == 1 || times == (trial.goesOn ? 0 : 2)) << i << ": " << times;
            otherwise += times != 1 ? 1 : 0;
        }
        EXPECT_LE(otherwise, 1);
        std::map<std::string, int> logged = countLines(readFile(f / "log.txt"));
        EXPECT_EQ(logged.size(), static_cast<std::size_t>(N));
    }
    // The kills in the wait fell before the first entry, whatever the speed.
    EXPECT_GE(beforeTheFirst, static_cast<int>(trials.size() / 2));
}

// Whether the command, run through the shell, ends well.
bool works(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// An entry that starts tsy on the log of its own run gets an answer at once,
// however it starts it: with the environment tsy gave it, with none, from a
// shell two levels down, through a login shell of su, as another user. The
// inner run runs nothing and ends with 13 without waiting; the outer run goes
// on. Another user may not even open the outer run's lock file, which is
// root's alone, and is told so. The programs are copies in the folder, which
// every user may enter.
TEST(RunOnce, AnEntryThatRunsTsyOnItsOwnLogDoesNotWaitForever) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entries are POSIX shell commands";
    }
    const bool root = geteuid() == 0;
    struct Case {
        const char* how;
        std::string entry; // runs "TSY inner.txt log.txt" with TSY and DIR put in
        bool runs;
        const char* told = "\n\nLog file log.txt is in use by the update run that started this "
                           "one.\n";
    };
    const Case cases[] = {
        {"as it is", "timeout 40 TSY inner.txt log.txt", true},
        {"with no environment", "env -i TSY inner.txt log.txt", true},
        {"two shells down", "env -i /bin/sh -c \"/bin/sh -c 'TSY inner.txt log.txt'\"", true},
        {"through su -", "su - -c 'cd DIR && TSY inner.txt log.txt'",
         root && works("su - -c true")},
        {"as another user",
         "setpriv --reuid 65534 --regid 65534 --clear-groups env -i TSY inner.txt log.txt",
         root && works("setpriv --reuid 65534 --regid 65534 --clear-groups true"),
         "\n\nCould not open log file log.txt for output.\n"},
    };
    for (const Case& c : cases) {
        if (!c.runs) {
            std::printf("nested run %s: not tried (needs root and a working su and setpriv)\n",
                        c.how);
            continue;
        }
        Folder f;
        chmod(f.scratch.path.c_str(), 0755);
        const std::string tsy = f / "tsy";
        std::filesystem::copy_file(TSY_PROGRAM, tsy);
        std::string entry = c.entry;
        entry.replace(entry.find("TSY"), 3, "'" + tsy + "'");
        if (entry.find("DIR") != std::string::npos) {
            entry.replace(entry.find("DIR"), 3, "'" + f.scratch.path + "'");
        }
        writeFile(f / "inner.txt", "echo inner >> ran.txt\n");
        writeFile(f / "control.txt", "echo A >> ran.txt\n" + entry +
                                         "; echo status $? >> ran.txt\necho C >> ran.txt\n");
        ProgramResult result = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path,
                                          {{"COMSPEC", std::nullopt}});
        EXPECT_EQ(result.exitCode, 0) << c.how << result.output;
        EXPECT_EQ(readFile(f / "ran.txt"), "A\nstatus 13\nC\n") << c.how;
        EXPECT_NE(result.output.find(c.told), std::string::npos) << c.how << result.output;
        EXPECT_FALSE(waitingLine(result.output)) << c.how << result.output;
    }
}

// Another user who may only read them holds shared locks on tsy's log, on
// vln's output and on their folder (as root; else another process of this
// user): neither run waits for them, and each does its work at once.
TEST(RunOnce, AReadersLockOnTheFileOrItsFolderIsNotWaitedFor) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the Windows programs lock a named lock, which no POSIX process holds";
    }
    Folder f;
    chmod(f.scratch.path.c_str(), 0755);
    writeFile(f / "control.txt", "echo A >> ran.txt\n");
    writeFile(f / "log.txt", "echo old\r\n");
    writeFile(f / "conf.sys", "FILES=20\r\n");
    writeFile(f / "a.upd", "LL FILES\nLR FILES=40\n");
    chmod((f / "log.txt").c_str(), 0644);
    chmod((f / "conf.sys").c_str(), 0644);
    HeldLock log(f / "log.txt", true);
    HeldLock conf(f / "conf.sys", true);
    HeldLock folder(f.scratch.path, true);
    ASSERT_TRUE(log.held && conf.held && folder.held);
    ProgramResult tsy = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path,
                                   {{"COMSPEC", std::nullopt}});
    EXPECT_EQ(tsy.exitCode, 0) << tsy.output;
    EXPECT_FALSE(waitingLine(tsy.output)) << tsy.output;
    ProgramResult vln = runProgram(VLN_PROGRAM, {"conf.sys", "a.upd"}, f.scratch.path);
    EXPECT_EQ(vln.exitCode, 0) << vln.output;
    EXPECT_EQ(vln.output.find("Waiting"), std::string::npos) << vln.output;
    EXPECT_EQ(readFile(f / "log.txt"), "echo old\r\necho A >> ran.txt\r\n");
    EXPECT_EQ(readFile(f / "conf.sys"), "FILES=40\r\n");
    EXPECT_EQ(readFile(f / "ran.txt"), "A\n");
    EXPECT_EQ(listFolder(f.scratch.path), "a.upd conf.sys control.txt log.txt ran.txt");
}

// Shared locks, held by another user (as root; else by another process of
// this user) until the value goes: 1,000 on each of the files, 18 files to
// a process (below the usual limit of 20,000 open files), as many readers
// of many files would hold them.
struct ManySharedLocks {
    std::vector<pid_t> pids;
    bool held = true;
    explicit ManySharedLocks(const std::vector<std::string>& paths) {
        const std::size_t each = 18;
        for (std::size_t done = 0; done < paths.size(); done += each) {
            const auto from = paths.begin() + static_cast<long>(done);
            const auto to = paths.begin() + static_cast<long>(std::min(done + each, paths.size()));
            pids.push_back(holdShared(std::vector<std::string>(from, to)));
            held = held && pids.back() > 0;
        }
    }
    ~ManySharedLocks() {
        for (pid_t pid : pids) {
            endHolder(pid);
        }
    }
    ManySharedLocks(const ManySharedLocks&) = delete;
    ManySharedLocks& operator=(const ManySharedLocks&) = delete;

    // A child that opens each file 1,000 times and locks each open shared;
    // -1 when it could not.
    static pid_t holdShared(const std::vector<std::string>& paths) {
        bool held = false;
        const pid_t pid = forkHolder(
            [&] {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                    return false;
                }
                for (const std::string& path : paths) {
                    for (int i = 0; i < 1000; i++) {
                        int fd = open(path.c_str(), O_RDONLY);
                        if (fd < 0 || flock(fd, LOCK_SH) != 0) {
                            return false;
                        }
                    }
                }
                return true;
            },
            held);
        if (!held) {
            endHolder(pid);
        }
        return held ? pid : -1;
    }
};

// The shortest wall time of count runs of tsy with nothing new.
std::chrono::nanoseconds fastestRunWithNothingNew(const Folder& f, int count) {
    auto fastest = std::chrono::nanoseconds::max();
    for (int i = 0; i < count; i++) {
        const auto began = std::chrono::steady_clock::now();
        ProgramResult run = runProgram(TSY_PROGRAM, {"done.txt", "log.txt"}, f.scratch.path);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - began);
        EXPECT_EQ(run.exitCode, 1) << run.output;
    }
    return fastest;
}

// 90,000 shared locks of another user, 1,000 of them on tsy's log, are no
// lock a run waits for, and cost a run with nothing new no time: the fastest of five such
// runs takes no more than 10 ms over the fastest of five before the locks
// were taken (a bound on what the run does, not on the machine's speed).
// Then a real run holds the log (an entry that waits) and another vln's
// output (waiting for its source, a FIFO): a second tsy and a second vln
// each wait 30 seconds by the clock, and not much more however many locks
// others hold, then say that the file is in use by another run, nothing run
// and nothing written. The first runs then finish their work.
TEST(RunOnce, ALockHeldByAnotherRunIsWaitedForThirtySecondsAtMost) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entries are POSIX shell commands";
    }
    Folder f;
    chmod(f.scratch.path.c_str(), 0755);
    writeFile(f / "log.txt", "echo old\r\n");
    chmod((f / "log.txt").c_str(), 0644);
    writeFile(f / "done.txt", "echo old\n");
    std::vector<std::string> locked = {f / "log.txt"};
    std::filesystem::create_directory(f / "others");
    for (int i = 1; i < 90; i++) {
        locked.push_back(f / ("others/" + std::to_string(i)));
        writeFile(locked.back(), "");
    }
    const auto unlocked = fastestRunWithNothingNew(f, 5);
    ManySharedLocks locks(locked);
    ASSERT_TRUE(locks.held);
    const auto withLocks = fastestRunWithNothingNew(f, 5);
    EXPECT_LT(withLocks, unlocked + std::chrono::milliseconds(10))
        << "with the locks " << withLocks.count() << " ns, without " << unlocked.count() << " ns";

    writeFile(f / "control.txt", "touch started; while [ ! -e release ]; do sleep 0.05; done\n");
    writeFile(f / "second.txt", "echo B >> ran.txt\n");
    writeFile(f / "conf.sys", "FILES=20\r\n");
    writeFile(f / "a.upd", "LL FILES\nLR FILES=40\n");
    ASSERT_EQ(mkfifo((f / "source.fifo").c_str(), 0600), 0);
    pid_t tsyHolder = start(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path, f / "t1.out");
    pid_t vlnHolder =
        start(VLN_PROGRAM, {"source.fifo", "a.upd", "conf.sys"}, f.scratch.path, f / "v1.out");
    for (int i = 0;
         i < 2000 && !(fileExists(f / "started") && readFile(f / ".conf.sys.lock").ends_with("\n"));
         i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fileExists(f / "started"));
    ASSERT_EQ(readFile(f / ".conf.sys.lock"), std::to_string(vlnHolder) + "\n");

    const auto began = std::chrono::steady_clock::now();
    pid_t tsy = start(TSY_PROGRAM, {"second.txt", "log.txt"}, f.scratch.path, f / "t2.out");
    pid_t vln = start(VLN_PROGRAM, {"conf.sys", "a.upd"}, f.scratch.path, f / "v2.out");
    EXPECT_EQ(finish(tsy), 13);
    EXPECT_EQ(finish(vln), 15);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::seconds(30));
    EXPECT_LT(waited, std::chrono::seconds(35));
    const std::string tsyOutput = readFile(f / "t2.out");
    EXPECT_TRUE(tsyOutput.ends_with("Waiting for another update run on log.txt...\n\n\nLog file "
                                    "log.txt is in use by another update run.\n"))
        << tsyOutput;
    const std::string vlnOutput = readFile(f / "v2.out");
    EXPECT_TRUE(vlnOutput.ends_with("Waiting for another update run on conf.sys...\n\n\nOutput "
                                    "file conf.sys is in use by another update run.\n"))
        << vlnOutput;
    EXPECT_FALSE(fileExists(f / "ran.txt"));
    EXPECT_EQ(readFile(f / "conf.sys"), "FILES=20\r\n");

    writeFile(f / "release", "");
    writeFile(f / "source.fifo", "FILES=30\r\n");
    EXPECT_EQ(finish(tsyHolder), 0);
    EXPECT_EQ(finish(vlnHolder), 0);
    EXPECT_EQ(readFile(f / "conf.sys"), "FILES=40\r\n");
    EXPECT_TRUE(readFile(f / "log.txt").ends_with("; done\r\n"));
    EXPECT_FALSE(fileExists(f / ".log.txt.lock"));
    EXPECT_FALSE(fileExists(f / ".conf.sys.lock"));
}

// Two versions of a control file of some 200 KiB whose lines fall across
// the reader's 64 KiB blocks at different places; the log holds every line
// of both, so any line that runs was stitched from the two.
void writeVersions(const Folder& f, std::string& first, std::string& second) {
    std::string lines;
    for (int i = 0; i < 4000; i++) {
        lines += ": keep the configuration of part " + std::to_string(i) + " as it is\n";
    }
    first = lines;
    second = ": an inserted first line\n" + lines;
    writeFile(f / "log.txt", second);
}

// Rewrites the file in place, as an editor that keeps the file does, again
// and again until stopped.
pid_t keepRewriting(const std::string& name, const std::string& first, const std::string& second) {
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0;; i++) {
            const std::string& bytes = i % 2 == 0 ? first : second;
            int fd = open(name.c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) {
                ssize_t put = write(fd, bytes.data(), bytes.size());
                (void)put;
                close(fd);
            }
            usleep(2000);
        }
    }
    return pid;
}

TEST(RunOnce, AControlFileRewrittenWhileItIsReadRunsNoStitchedLine) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the rewriting needs the host's processes";
    }
    Folder f;
    std::string first, second;
    writeVersions(f, first, second);
    writeFile(f / "control.txt", first);
    pid_t writer = keepRewriting(f / "control.txt", first, second);
    int stableReads = 0;
    for (int trial = 0; trial < TRIALS * 5; trial++) {
        ProgramResult result = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path,
                                          {{"COMSPEC", std::nullopt}});
        EXPECT_EQ(result.output.find("Applying"), std::string::npos) << result.output;
        EXPECT_TRUE(result.exitCode == 1 || result.exitCode == 12) << result.exitCode;
        stableReads += result.exitCode == 1 ? 1 : 0;
    }
    kill(writer, SIGKILL);
    finish(writer);
    EXPECT_GT(stableReads, 0);
    EXPECT_EQ(readFile(f / "log.txt"), second);
}

// A run of tsy held at its first message after the banner, "Looking for
// updates...", which it prints once it has read the control file: its
// standard output is a pipe of one page, filled but for the banner's room,
// so that message waits until the test reads. The test changes the control
// file meanwhile, at a point it knows whatever the machine's speed.
struct HeldRun {
    pid_t pid = -1;
    int output = -1;
    std::size_t filled = 0;
};

// Whether the process sleeps in a write to a pipe: its state, and where the
// kernel names the place it waits, that place.
bool waitsInPipeWrite(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid) + "/";
    const std::string stat = readFile(process + "stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') {
        return false;
    }
    const std::string place = readFile(process + "wchan");
    return place == "<missing>" || place.empty() || place == "0" ||
           place.find("pipe_write") != std::string::npos;
}

// Starts tsy on control.txt and log.txt and returns once it waits at that
// message; false where the pipe cannot be made one page.
bool startHeld(HeldRun& run, const Folder& f) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    long size = -1;
#ifdef F_SETPIPE_SZ
    size = fcntl(fds[1], F_SETPIPE_SZ, 4096);
#endif
    if (size < static_cast<long>(TSY_BANNER.size())) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    run.filled = static_cast<std::size_t>(size) - TSY_BANNER.size();
    const std::string fill(run.filled, '.');
    EXPECT_EQ(write(fds[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
    run.pid = fork();
    if (run.pid == 0) {
        dup2(fds[1], 1);
        int errors = open((f / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, 2);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (chdir(f.scratch.path.c_str()) == 0) {
            unsetenv("COMSPEC");
            execl(TSY_PROGRAM, TSY_PROGRAM, "control.txt", "log.txt", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(fds[1]);
    run.output = fds[0];
    for (int waited = 0; waited < 60000; waited++) {
        int inPipe = 0;
        if (ioctl(run.output, FIONREAD, &inPipe) == 0 && inPipe == size &&
            waitsInPipeWrite(run.pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "tsy never waited at its message";
    return true;
}

// Lets the run go on: its output after the banner, and its exit code.
std::string finishHeld(HeldRun& run, int& code) {
    std::string output;
    char block[4096];
    ssize_t got;
    while ((got = read(run.output, block, sizeof block)) > 0) {
        output.append(block, static_cast<std::size_t>(got));
    }
    close(run.output);
    code = finish(run.pid);
    return output.substr(std::min(output.size(), run.filled + TSY_BANNER.size()));
}

// Writes the bytes over the file from offset on, in place, as a copy with
// dd conv=notrunc does.
void writeInPlace(const std::string& name, const std::string& bytes, std::size_t offset) {
    int fd = open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Runs tsy on control.txt and log.txt, held after its first read while the
// bytes are written over the control file from offset on: its output after
// the banner and its exit code; nothing where tsy cannot be held.
std::optional<std::string> changedAfterFirstRead(const Folder& f, const std::string& bytes,
                                                 std::size_t offset, int& code) {
    HeldRun run;
    if (!startHeld(run, f)) {
        return std::nullopt;
    }
    writeInPlace(f / "control.txt", bytes, offset);
    return finishHeld(run, code);
}

// Entries that each append their number to ran.txt.
std::string numbered(int from, int to) {
    std::string lines;
    for (int i = from; i < to; i++) {
        lines += "echo LINE-" + std::to_string(i) + "-end >> ran.txt\n";
    }
    return lines;
}

// A copy in place that stops in the middle of a line while tsy reads the
// file, then goes on: only whole lines of the copy run, never the line cut
// short ("ran.tx" would be its file).
TEST(RunOnce, ACopyStalledInTheMiddleOfALineRunsOnlyWholeLines) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the writer is timed by the host's processes";
    }
    Folder f;
    writeFile(f / "log.txt", "echo LINE-0-end >> ran.txt\r\n");
    const std::string copy = numbered(0, 40);
    const std::size_t cut = copy.size() - 3;
    writeFile(f / "control.txt", copy.substr(0, cut));
    int code = -1;
    const std::optional<std::string> output = changedAfterFirstRead(f, copy.substr(cut), cut, code);
    if (!output) {
        GTEST_SKIP() << "a pipe of one page cannot be made here";
    }
    EXPECT_EQ(code, 0) << *output;
    std::string ran;
    for (int i = 1; i < 40; i++) {
        ran += "LINE-" + std::to_string(i) + "-end\n";
    }
    EXPECT_EQ(readFile(f / "ran.txt"), ran) << *output;
    EXPECT_EQ(listFolder(f.scratch.path), "control.txt errors log.txt ran.txt");
}

// A rewrite in place to a version of the same size whose lines lie
// elsewhere: half of it is written when tsy reads the file, the rest while
// tsy waits. Only the new version's own new lines run, never one stitched
// from both.
TEST(RunOnce, AControlFileRewrittenInPlaceRunsOneVersionWhole) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the writer is timed by the host's processes";
    }
    Folder f;
    const std::string old = numbered(0, 60);
    const std::string kept = numbered(0, 59);
    const std::string first = "echo NEW >> ran.txt\n";
    const std::string filler =
        std::string(":").append(old.size() - first.size() - kept.size() - 2, '.').append("\n");
    const std::string rewritten = first + kept + filler;
    ASSERT_EQ(rewritten.size(), old.size());
    std::string logged;
    for (char c : old) {
        logged += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    writeFile(f / "log.txt", logged);
    writeFile(f / "control.txt", old);
    const std::size_t half = old.size() / 2;
    writeInPlace(f / "control.txt", rewritten.substr(0, half), 0);
    int code = -1;
    const std::optional<std::string> output =
        changedAfterFirstRead(f, rewritten.substr(half), half, code);
    if (!output) {
        GTEST_SKIP() << "a pipe of one page cannot be made here";
    }
    EXPECT_EQ(code, 0) << *output;
    EXPECT_EQ(*output, "Looking for updates...\nApplying " + first + "Applying " + filler +
                           "Updates complete.\n");
    EXPECT_EQ(readFile(f / "log.txt"), logged + first.substr(0, first.size() - 1) + "\r\n" +
                                           filler.substr(0, filler.size() - 1) + "\r\n");
    EXPECT_EQ(readFile(f / "ran.txt"), "NEW\n");
    EXPECT_EQ(listFolder(f.scratch.path), "control.txt errors log.txt ran.txt");
}

// Rewrites in place, as "dd bs=4096 oflag=dsync" over the file does, with a
// writer held 0.6 s after its first block while tsy starts: 20 runs at once,
// each on a control file of its own and kept to two processors, as on a
// loaded machine. The log holds every line of both versions, so a line
// stitched from the two is the only one that could run: none does, however
// late each run reads the file.
TEST(RunOnce, AWriterHeldBetweenTwoBlocksRunsNoStitchedLine) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the writer is timed by the host's processes";
    }
#ifdef __linux__
    cpu_set_t twoProcessors;
    CPU_ZERO(&twoProcessors);
    CPU_SET(0, &twoProcessors);
    CPU_SET(1, &twoProcessors);
    sched_setaffinity(0, sizeof twoProcessors, &twoProcessors); // as taskset -c 0,1
#endif
    const std::size_t BLOCK = 4096;
    std::string before;
    for (int i = 0; i < 2000; i++) {
        before += ": keep the configuration of part " + std::to_string(i) + " as it is\n";
    }
    const std::string after = ": an inserted first line\n" + before;
    ASSERT_NE(before.substr(0, BLOCK).rfind('\n'), after.substr(0, BLOCK).rfind('\n'));
    std::vector<Folder> folders(TRIALS);
    std::vector<pid_t> runs;
    for (const Folder& f : folders) {
        writeFile(f / "log.txt", after);
        writeFile(f / "control.txt", before);
        writeInPlace(f / "control.txt", after.substr(0, BLOCK), 0);
        runs.push_back(start(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path, f / "out"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (const Folder& f : folders) {
        writeInPlace(f / "control.txt", after.substr(BLOCK), BLOCK);
    }
    for (std::size_t i = 0; i < runs.size(); i++) {
        const int code = finish(runs[i]);
        const std::string output = readFile(folders[i] / "out");
        EXPECT_EQ(code, 1) << output;
        EXPECT_EQ(output.find("Applying"), std::string::npos) << output;
        EXPECT_EQ(readFile(folders[i] / "log.txt"), after);
    }
}

// Sets the file's times an hour ahead of the clock, as a file server with a
// fast clock gives them.
void timesAhead(const std::string& name) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// A control file whose times lie ahead of the clock counts as just changed,
// however late tsy starts: it is read again 2 s after the first read. A copy
// that stays cut short for longer than that is taken as it stands: its cut
// line runs ("ran.tx"), the one case a copy in place still gets wrong.
TEST(RunOnce, AControlFileJustChangedIsReadAgainAfterAWait) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the entries are POSIX shell commands";
    }
    struct Case {
        std::string control;
        std::chrono::milliseconds atLeast;
        const char* files;
    };
    const Case cases[] = {
        {numbered(0, 3), std::chrono::milliseconds(2000), "control.txt log.txt ran.txt"},
        {numbered(0, 3) + "echo LINE-3-end >> ran.tx", std::chrono::milliseconds(2000),
         "control.txt log.txt ran.tx ran.txt"},
    };
    for (const Case& c : cases) {
        Folder f;
        writeFile(f / "log.txt", "echo LINE-0-end >> ran.txt\r\n");
        writeFile(f / "control.txt", c.control);
        timesAhead(f / "control.txt");
        const auto started = std::chrono::steady_clock::now();
        ProgramResult result = runProgram(TSY_PROGRAM, {"control.txt", "log.txt"}, f.scratch.path,
                                          {{"COMSPEC", std::nullopt}});
        EXPECT_GE(std::chrono::steady_clock::now() - started, c.atLeast);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(readFile(f / "ran.txt"), "LINE-1-end\nLINE-2-end\n");
        EXPECT_EQ(listFolder(f.scratch.path), c.files);
    }
}

// Two edits of one 200,000-line file at once: both are in the file.
TEST(RunOnce, TwoVlnRunsOnOneFileKeepBothEdits) {
    if (UNDER_WINE) {
        GTEST_SKIP() << "the runs are timed by the host's processes";
    }
    std::string source;
    for (int i = 0; i < 200000; i++) {
        source += "SET VARIABLE" + std::to_string(i) + "=OLD\n";
    }
    for (int trial = 0; trial < TRIALS; trial++) {
        Folder f;
        writeFile(f / "CONFIG.SYS", source);
        writeFile(f / "one.upd", "LL SET VARIABLE7=\nLR SET VARIABLE7=ONE\n");
        writeFile(f / "two.upd", "LL SET VARIABLE199990=\nLR SET VARIABLE199990=TWO\n");
        pid_t one = start(VLN_PROGRAM, {"CONFIG.SYS", "one.upd"}, f.scratch.path, f / "out1");
        pid_t two = start(VLN_PROGRAM, {"CONFIG.SYS", "two.upd"}, f.scratch.path, f / "out2");
        EXPECT_EQ(finish(one), 0);
        EXPECT_EQ(finish(two), 0);
        std::string after = readFile(f / "CONFIG.SYS");
        EXPECT_NE(after.find("SET VARIABLE7=ONE\r\n"), std::string::npos) << "trial " << trial;
        EXPECT_NE(after.find("SET VARIABLE199990=TWO\r\n"), std::string::npos) << "trial " << trial;
        EXPECT_EQ(listFolder(f.scratch.path), "CONFIG.SYS one.upd out1 out2 two.upd");
    }
}

} // namespace
