// A failed allocation of the standard library at every console write of a
// whole run of either program, in-process: the run ends as out of memory, with
// its message and exit code 10, every file of its folder as it was (no new file
// left beside the output when the write was under way) and no signal held.
#include "run/run_failure.h"

#include "console_capture.h"
#include "sweep_support.h"
#include "tsy_run.h"
#include "vln_run.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool anySignalHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigprocmask(SIG_BLOCK, nullptr, &held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        if (sigismember(&held, signal) == 1) {
            return true;
        }
    }
    return false;
}

struct ConsoleRun {
    ExitCode code;
    std::string output;
    std::string errors;
    long writes;
};

ConsoleRun runFailingWrite(ProgramRun program, const std::vector<std::string>& args, long k) {
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    ConsoleRun run{};
    Host host;
    ConsoleCapture console;
    console.throwAt = k;
    captureConsole(host.console, console);
    run.code = callProgram(program, host, SYSTEM_PROCESS_CALLS, argv);
    run.output = console.output;
    run.errors = console.errors;
    run.writes = console.writes;
    return run;
}

// Fails each console write in turn until a run makes no more. The last
// afterWrites writes of a run come after its file was replaced: a failure
// there finds the new file in place, before it the old one. Returns how many
// writes were failed.
long sweepConsoleWrites(SweepFolder& files, ProgramRun program,
                        const std::vector<std::string>& args, long afterWrites) {
    ConsoleRun clean = runFailingWrite(program, args, 0);
    const FolderState written = folderState(files.folder.path);
    EXPECT_NE(stateChanges(files.before, written), "") << "the clean run wrote nothing";
    files.restore();
    long k = 1;
    for (;; k++) {
        ConsoleRun run = runFailingWrite(program, args, k);
        std::string where = "console write " + std::to_string(k);
        if (run.writes < k) {
            EXPECT_EQ(run.code, clean.code) << where << run.output;
            files.restore();
            break;
        }
        EXPECT_EQ(run.code, ExitCode::NoNodeMemory) << where;
        EXPECT_TRUE(run.output.ends_with("\nOut of memory during update.\n"))
            << where << run.output;
        // Standard error holds no more than the clean run's lines so far.
        EXPECT_TRUE(clean.errors.starts_with(run.errors)) << where << run.errors;
        EXPECT_FALSE(anySignalHeld()) << where;
        const FolderState& expected = k > clean.writes - afterWrites ? written : files.before;
        EXPECT_EQ(stateChanges(expected, folderState(files.folder.path)), "") << where;
        files.restore();
    }
    EXPECT_EQ(k - 1, clean.writes);
    return k - 1;
}

TEST(RunFailure, FailedAllocationAtEveryConsoleWriteOfVlnHarmsNoFile) {
    SweepFolder files;
    // Detail mode echoes every line as it is written, so some of the failed
    // writes fall while the new file is open beside the source.
    writeFile(files.folder / "CONFIG.SYS", "FILES=20\nBUFFERS=30\nSHELL=C:\\COMMAND.COM\n");
    writeFile(files.folder / "config.upd", "LL FILES\nLR FILES=40\nFS NOWHERE\n");
    files.save();
    std::vector<std::string> args = {",d", files.folder / "CONFIG.SYS",
                                     files.folder / "config.upd"};
    // After the write: the summary box of the command not carried out.
    long failed = sweepConsoleWrites(files, runVln, args, 5);
    // Banner, echoes of three update lines and three written lines, at least.
    EXPECT_GE(failed, 8);
}

TEST(RunFailure, FailedAllocationAtEveryConsoleWriteOfTsyHarmsNoFile) {
    SweepFolder files;
    // Each entry is recorded as soon as it has run, so the log holds one state
    // per entry run; with one new entry and a log written as tsy writes it,
    // the log is the old one up to its "Applying" line and the new one after.
    writeFile(files.folder / "log.txt", "true\r\n");
    writeFile(files.folder / "control.txt", "true\n: second\n");
    files.save();
    std::vector<std::string> args = {files.folder / "control.txt", files.folder / "log.txt"};
    // After the record: "Updates complete."
    long failed = sweepConsoleWrites(files, runTsy, args, 1);
    EXPECT_GE(failed, 4);
}

// Only a failed allocation is turned into an exit code; anything else thrown
// goes on up, as before.
TEST(RunFailure, OtherExceptionsGoOn) {
    Host host;
    std::string output;
    captureOutput(host.console, output);
    auto sorted = [&]() {
        try {
            throw std::runtime_error("not ours");
        } catch (...) {
            return exitOfFailure(host);
        }
    };
    EXPECT_THROW(sorted(), std::runtime_error);
    EXPECT_EQ(output, "");
}

} // namespace
