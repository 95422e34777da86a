// SIGKILL at random moments of a run: 100 kills of vln on a 1,000,000-line
// file and 100 of tsy on a 1,000,000-entry log, at moments spread over the
// run's measured duration (one at a random point of each hundredth). After
// each kill the file holds exactly its old content or exactly the complete
// new one; a new file left by a kill has the dot name ".NAME.<12 hex digits>.new"
// beside it, and the next run removes it, so the new files of killed runs
// never pile up (one stands at most); a run killed while it holds the lock
// leaves its lock file ".NAME.lock", which the next run takes over and
// removes. SIGTERM, which the programs hold
// back while they replace a file, and a reader of the output that goes away
// never leave one. How the signals fell is printed, and so is the seed of the
// moments (VT_KILL_SEED repeats a run's moments).
//
// Each test must also show that some signal fell into the window it is
// about (the write, the rename). On a loaded machine the runs may all be
// slower or faster than the measured one, so that every signal misses it:
// then the trial is measured and run again with the next seed, at most
// ATTEMPTS times in all. What each signal left is checked in every attempt.
#include "platform_commands.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
const int KILLS = 100;
const int ATTEMPTS = 5;

// The whole file, read at once: the test reads 36 MB after every kill.
std::string readWhole(const std::string& name) {
    std::string bytes;
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<missing>";
    }
    bytes.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

struct KillCase {
    std::string program;
    std::vector<std::string> args;
    std::string target;   // the file the run replaces, in the folder
    std::string oldBytes; // what it holds before each run
    int exitCode;         // of a run that is not killed
    // What the file may hold between its replacement and the end of the run
    // (tsy's rewritten log before the new entry is recorded); empty: nothing.
    std::string between = {};
};

struct Tally {
    int beforeWrite = 0; // old file, no new file beside it
    int duringWrite = 0; // old file, a new file left beside it
    int afterRename = 0; // killed with the complete new file in place
    int finished = 0;    // ended before the kill
};

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Runs the case to the end twice: the new content and how long the second
// run took, its files warm as those of the runs that follow.
std::string cleanRun(const ScratchFolder& folder, const KillCase& c, double& seconds) {
    for (int i = 0; i < 2; i++) {
        writeFile(folder / c.target, c.oldBytes);
        Clock::time_point start = Clock::now();
        int code = waitForProgram(startQuietProgram(c.program, c.args, folder.path));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(code, c.exitCode);
    }
    return readWhole(folder / c.target);
}

// The seed of the first attempt's kill moments: VT_KILL_SEED when set, so
// that a failed run can be repeated, else a fresh one.
unsigned firstKillSeed() {
    const char* given = std::getenv("VT_KILL_SEED");
    return given != nullptr && *given != '\0'
               ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
               : std::random_device{}();
}

// The seed of attempt 1, 2, ...: the first seed, then the next ones. It is
// printed.
unsigned attemptSeed(unsigned first, int attempt) {
    const unsigned seed = first + static_cast<unsigned>(attempt - 1);
    std::printf("attempt %d: kill moments from seed %u (VT_KILL_SEED=%u repeats them)\n", attempt,
                seed, seed);
    std::fflush(stdout);
    return seed;
}

// Whether a trial runs again: only when no signal fell into its window
// (shown false) and attempts are left. Says so.
bool tryAgain(const char* name, int attempt, bool shown) {
    if (shown || attempt >= ATTEMPTS) {
        return false;
    }
    std::printf("%s: no signal fell into the window; measured and run again (attempt %d of %d)\n",
                name, attempt + 1, ATTEMPTS);
    std::fflush(stdout);
    return true;
}

// Waits until a file that was not there shows in the folder: the new file
// of a replacement, which the run writes, syncs and renames, and which is
// created first (the run's lock file, made before, aside). Gives up after
// 10 s (the run may have ended).
void waitForNewFile(const std::string& folder, const std::set<std::string>& known,
                    const std::set<std::string>& leftovers, const std::string& lockFile) {
    for (int i = 0; i < 100000; i++) {
        for (const std::string& name : namesIn(folder)) {
            if (known.count(name) == 0 && leftovers.count(name) == 0 && name != lockFile) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Sends the signal count times, each at a random moment of its hundredth
// (or count-th) of the run's duration, or, aimed at the write, as soon as the
// new file shows. Each run removes the new files that killed runs left
// beside its file once it holds the lock, so at most one stands there after
// each kill: the one the run just killed left, or one that an earlier run
// left when this one was killed before it held the lock. A run killed while
// it holds the lock leaves its lock file, which the next run takes over.
Tally killRepeatedly(const ScratchFolder& folder, const KillCase& c, const std::string& newBytes,
                     double seconds, std::set<std::string>& leftovers, unsigned seed,
                     int signal = SIGKILL, int count = KILLS, bool atTheWrite = false) {
    const std::regex dotName("\\." + std::regex_replace(c.target, std::regex("\\."), "\\.") +
                             "\\.[0-9a-f]{12}\\.new");
    const std::set<std::string> known = namesIn(folder.path);
    const std::string lockFile = "." + c.target + ".lock";
    SCOPED_TRACE("VT_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    Tally tally;
    bool changed = true;
    for (int i = 0; i < count; i++) {
        if (changed) {
            writeFile(folder / c.target, c.oldBytes);
        }
        auto moment = std::chrono::duration<double>(seconds * (i + within(random)) / count);
        pid_t pid = startQuietProgram(c.program, c.args, folder.path);
        if (atTheWrite) {
            waitForNewFile(folder.path, known, leftovers, lockFile);
        } else {
            std::this_thread::sleep_for(moment);
        }
        kill(pid, signal);
        bool finished = waitForProgram(pid) >= 0;
        std::string now = readWhole(folder / c.target);
        changed = now != c.oldBytes;
        bool between = !c.between.empty() && now == c.between;
        EXPECT_TRUE(now == c.oldBytes || now == newBytes || between)
            << "kill " << i << " at " << moment.count() << " s left " << now.size() << " bytes";
        bool left = false;
        int standing = 0;
        for (const std::string& name : namesIn(folder.path)) {
            if (known.count(name) == 0 && name != lockFile) {
                EXPECT_TRUE(std::regex_match(name, dotName)) << name;
                standing++;
                left = leftovers.insert(name).second || left;
            }
        }
        EXPECT_LE(standing, 1) << "kill " << i << ": the new files of killed runs pile up";
        if (left) {
            EXPECT_EQ(now, c.oldBytes) << "kill " << i;
            tally.duringWrite++;
        } else if (now == newBytes || between) {
            (finished ? tally.finished : tally.afterRename)++;
        } else {
            tally.beforeWrite++;
        }
    }
    return tally;
}

// One attempt: KILLS kills over a run of the measured length, and when none
// fell into the write, 10 more aimed at it. The kills during the write.
int killAttempt(const char* name, const ScratchFolder& folder, const KillCase& c,
                const std::string& newBytes, double seconds, std::set<std::string>& leftovers,
                unsigned seed) {
    Tally tally = killRepeatedly(folder, c, newBytes, seconds, leftovers, seed);
    std::printf("%s kill test: %d kills over a run of %.2f s: %d before the write, %d during "
                "it (old file whole, new file left), %d after the rename (new file whole), %d "
                "after the end\n",
                name, KILLS, seconds, tally.beforeWrite, tally.duringWrite, tally.afterRename,
                tally.finished);
    if (tally.duringWrite == 0) {
        // The runs were slower than the measured one (a loaded machine): the
        // write is also aimed at, so that it is shown however fast the
        // machine is.
        tally = killRepeatedly(folder, c, newBytes, seconds, leftovers, seed, SIGKILL, 10, true);
        std::printf("%s kill test: 10 kills aimed at the write: %d during it\n", name,
                    tally.duringWrite);
    }
    return tally.duringWrite;
}

void killTest(const char* name, const ScratchFolder& folder, const KillCase& c) {
#if defined(__SANITIZE_ADDRESS__)
    // Built with the sanitizers the programs run several times slower, and a
    // kill shows nothing more about them.
    GTEST_SKIP() << "the kill test runs in the plain build";
#endif
    double seconds = 0;
    const std::string newBytes = cleanRun(folder, c, seconds);
    ASSERT_NE(newBytes, c.oldBytes);
    std::set<std::string> leftovers;
    int during = 0;
    const unsigned first = firstKillSeed();
    for (int attempt = 1;; attempt++) {
        during =
            killAttempt(name, folder, c, newBytes, seconds, leftovers, attemptSeed(first, attempt));
        if (!tryAgain(name, attempt, during > 0)) {
            break;
        }
        EXPECT_EQ(cleanRun(folder, c, seconds), newBytes);
    }
    EXPECT_GT(during, 0) << "no kill fell into the write in " << ATTEMPTS << " attempts";
    // The next run goes through, and leaves nothing of the killed runs.
    double again = 0;
    EXPECT_EQ(cleanRun(folder, c, again), newBytes);
    for (const std::string& leftover : leftovers) {
        EXPECT_FALSE(fileExists(folder / leftover)) << leftover;
    }
    EXPECT_FALSE(fileExists(folder / ("." + c.target + ".lock")));
}

TEST(KillDuringWrite, VlnLeavesTheOldOrTheCompleteNewFile) {
    ScratchFolder folder;
    const std::string source = driverLines(1000000, "\n");
    writeFile(folder / "config.upd", CHANGE_DRIVER_500000);
    killTest("vln", folder, {VLN_PROGRAM, {"CONFIG.SYS", "config.upd"}, "CONFIG.SYS", source, 0});
}

// SIGTERM (like SIGINT, SIGHUP and SIGQUIT) is held back while the file is
// replaced: the run finishes the replacement first, so no new file is ever
// left behind.
TEST(KillDuringWrite, VlnFinishesTheWriteBeforeSigterm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the kill test runs in the plain build";
#endif
    if (UNDER_WINE) {
        GTEST_SKIP() << "SIGTERM is no Windows signal: Wine ends the program on it at once; the "
                        "Windows build holds back Ctrl+C and Ctrl+Break, console events a Unix "
                        "signal does not send";
    }
    ScratchFolder folder;
    const std::string source = driverLines(1000000, "\n");
    writeFile(folder / "config.upd", "");
    KillCase c{VLN_PROGRAM, {"CONFIG.SYS", "config.upd"}, "CONFIG.SYS", source, 0};
    double seconds = 0;
    const std::string newBytes = cleanRun(folder, c, seconds);
    std::set<std::string> leftovers;
    const int terms = 30;
    Tally tally;
    const unsigned first = firstKillSeed();
    for (int attempt = 1;; attempt++) {
        tally = killRepeatedly(folder, c, newBytes, seconds, leftovers, attemptSeed(first, attempt),
                               SIGTERM, terms);
        std::printf("vln SIGTERM test: %d signals over a run of %.2f s: %d before the write, %d "
                    "with the new file whole, %d after the end\n",
                    terms, seconds, tally.beforeWrite, tally.afterRename, tally.finished);
        EXPECT_EQ(tally.duringWrite, 0) << "a new file was left behind";
        if (!tryAgain("vln SIGTERM test", attempt, tally.afterRename > 0)) {
            break;
        }
        EXPECT_EQ(cleanRun(folder, c, seconds), newBytes);
    }
    EXPECT_GT(tally.afterRename, 0)
        << "no signal came during or after the write in " << ATTEMPTS << " attempts";
}

TEST(KillDuringWrite, TsyLeavesTheOldOrTheCompleteNewLog) {
    ScratchFolder folder;
    // Lines that end in a line feed alone: before the new entry runs, the log
    // is replaced by one with CR LF throughout, and the entry is then
    // appended to that.
    std::ostringstream log;
    std::ostringstream rewritten;
    for (int i = 0; i < 1000000; i++) {
        log << "call \\\\SERVER\\UPDATES\\U" << i << ".CMD\n";
        rewritten << "call \\\\SERVER\\UPDATES\\U" << i << ".CMD\r\n";
    }
    writeFile(folder / "control.txt", "call \\\\SERVER\\UPDATES\\U7.CMD\n: a new entry\n");
    killTest("tsy", folder,
             {TSY_PROGRAM, {"control.txt", "log.txt"}, "log.txt", log.str(), 0, rewritten.str()});
}

// vln ,d echoes every output line while it writes the file; a reader of
// its output that goes away in the middle (as `| head` does) must not cut
// the replacement short and leave the new file behind.
TEST(KillDuringWrite, VlnOutputPipeClosedDuringTheWrite) {
    ScratchFolder folder;
    std::string source, written;
    for (int i = 0; i < 100000; i++) {
        source += "SET PATH" + std::to_string(i) + "=C:\\DOS\n";
        written += "SET PATH" + std::to_string(i) + "=C:\\DOS\r\n";
    }
    writeFile(folder / "CONFIG.SYS", source);
    writeFile(folder / "empty.upd", "");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(folder.path.c_str()) == 0) {
            execl(VLN_PROGRAM, VLN_PROGRAM, ",d", "CONFIG.SYS", "empty.upd", nullptr);
        }
        _exit(127);
    }
    close(out[1]);
    // Read until the echo of the output has begun, then go away.
    std::string seen;
    char chunk[4096];
    while (seen.find("SET PATH0=") == std::string::npos) {
        ssize_t got = read(out[0], chunk, sizeof chunk);
        ASSERT_GT(got, 0);
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    waitForProgram(pid);
    EXPECT_EQ(listFolder(folder.path), "CONFIG.SYS empty.upd");
    EXPECT_TRUE(readWhole(folder / "CONFIG.SYS") == written);
}

} // namespace

namespace {

// What the kills of one attempt at an in-place rewrite left.
struct InPlaceTally {
    int torn = 0;   // a torn file, with its complete copy beside it
    int copies = 0; // a new file beside the file
};

// KILLS kills over a run of the measured length; a torn file must have its
// complete new copy beside it.
void killInPlace(const ScratchFolder& folder, const KillCase& c, const std::string& newBytes,
                 double seconds, unsigned seed, InPlaceTally& tally) {
    const std::set<std::string> known = namesIn(folder.path);
    const std::string lockFile = "." + c.target + ".lock";
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    for (int i = 0; i < KILLS; i++) {
        writeFile(folder / "CONFIG.SYS", c.oldBytes); // in place: the link stays
        auto moment = std::chrono::duration<double>(seconds * (i + within(random)) / KILLS);
        pid_t pid = startQuietProgram(c.program, c.args, folder.path);
        std::this_thread::sleep_for(moment);
        kill(pid, SIGKILL);
        waitForProgram(pid);
        const std::string now = readWhole(folder / "CONFIG.SYS");
        std::vector<std::string> left;
        for (const std::string& name : namesIn(folder.path)) {
            if (known.count(name) == 0 && name != ".CONFIG.SYS.lock") {
                left.push_back(name);
            }
        }
        if (now != c.oldBytes && now != newBytes) {
            tally.torn++;
            ASSERT_EQ(left.size(), 1u) << "kill " << i << ": a torn file with no copy beside it";
            EXPECT_TRUE(readWhole(folder / left[0]) == newBytes) << "kill " << i;
            // Under a name that the next run does not remove as a leftover.
            EXPECT_TRUE(left[0].ends_with(".kept")) << left[0];
        }
        for (const std::string& name : left) {
            tally.copies++;
            std::filesystem::remove(folder / name);
        }
    }
}

// A file with a second hard link is rewritten in place, after the complete
// new file has been synced beside it: a kill at any moment leaves the old
// file, the new one, or a torn one with the complete new file beside it.
TEST(KillDuringWrite, VlnInPlaceRewriteKeepsACompleteCopy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the kill test runs in the plain build";
#endif
    if (UNDER_WINE) {
        GTEST_SKIP() << "hard links are made with the POSIX call";
    }
    ScratchFolder folder;
    const std::string source = driverLines(1000000, "\n");
    writeFile(folder / "config.upd", CHANGE_DRIVER_500000);
    writeFile(folder / "CONFIG.SYS", "");
    ASSERT_EQ(link((folder / "CONFIG.SYS").c_str(), (folder / "SECOND.SYS").c_str()), 0);
    KillCase c{VLN_PROGRAM, {"CONFIG.SYS", "config.upd"}, "CONFIG.SYS", source, 0};
    double seconds = 0;
    const std::string newBytes = cleanRun(folder, c, seconds);
    ASSERT_EQ(readWhole(folder / "SECOND.SYS"), newBytes) << "rewritten in place";
    InPlaceTally tally;
    const unsigned first = firstKillSeed();
    for (int attempt = 1;; attempt++) {
        tally = InPlaceTally{};
        ASSERT_NO_FATAL_FAILURE(
            killInPlace(folder, c, newBytes, seconds, attemptSeed(first, attempt), tally));
        std::printf("vln in-place kill test: %d kills over a run of %.2f s: %d left a torn file "
                    "with its complete copy, %d a new file beside it\n",
                    KILLS, seconds, tally.torn, tally.copies);
        if (!tryAgain("vln in-place kill test", attempt, tally.copies > 0)) {
            break;
        }
        EXPECT_EQ(cleanRun(folder, c, seconds), newBytes);
    }
    EXPECT_GT(tally.copies, 0) << "no kill fell into the write in " << ATTEMPTS << " attempts";
}

} // namespace
