// In-process runs of tsy with counted processes and a failing heap or file
// layer: what ran, what the log held before each entry, and what is
// reported. Every allocation point is failed in tsy_fault_sweep_test.cpp.
#include "tsy_run.h"

#include "clock_plan.h"
#include "console_capture.h"
#include "held_lock.h"
#include "process_plan.h"
#include "sweep_support.h"
#include "test_files.h"
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char OLD_LOG[] = "echo one\r\necho two\r\nECHO THREE\n";
const std::string OLD_ENTRIES = "echo one\r\necho two\r\nECHO THREE\r\n";

struct TsyRun {
    ScratchFolder folder;
    std::string control = folder / "control.txt";
    std::string log = folder / "log.txt";
    MemoryFaults memory;
    Host host;
    FileFaults faults;
    ProcessPlan processes;
    ClockPlan clock;
    ConsoleCapture console;
    std::string output; // what the last run wrote
    std::string errors;

    TsyRun() {
        host.heap.calls = plannedMemoryCalls(memory);
        host.files = faultyFileCalls(faults);
        captureConsole(host.console, console);
        host.clock = plannedClock(clock);
        writeFile(log, OLD_LOG);
        writeFile(control, "echo one\necho A\necho B\necho C\n");
    }
    ExitCode run() {
        console = ConsoleCapture{};
        processes.started.clear();
        // Time stands still at the real time of the start, so files written
        // before it changed just now.
        clock.slept.clear();
        clock.wallStart = clockWallTime(SYSTEM_CLOCK_CALLS);
        std::vector<const char*> args = {control.c_str(), log.c_str()};
        const ExitCode code = runTsy(host, plannedProcesses(processes), args);
        output = console.output;
        errors = console.errors;
        return code;
    }
    const std::vector<std::string>& started() const { return processes.started; }
};

const std::vector<std::string> NEW = {"echo A\n", "echo B\n", "echo C\n"};
const long long SECOND = NANOSECONDS_PER_SECOND;

TEST(TsyRun, EachEntryIsRecordedBeforeTheNextOneRuns) {
    TsyRun t;
    t.processes.watchFile = t.log;
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), NEW);
    // Before the first entry the log has been rewritten whole, CR LF throughout.
    EXPECT_EQ(t.processes.watched,
              (std::vector<std::string>{OLD_ENTRIES, OLD_ENTRIES + "echo A\r\n",
                                        OLD_ENTRIES + "echo A\r\necho B\r\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
    // The next start finds everything logged and leaves the log alone.
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates);
    EXPECT_TRUE(t.started().empty());
}

// The keyboard's interrupt ends the command, not the run, from before the
// first entry to the end of the run, also one that stops early; a run with
// nothing new leaves it alone.
TEST(TsyRun, TheKeyboardsInterruptIsIgnoredFromTheFirstEntryToTheEnd) {
    using Steps = std::vector<std::string>;
    const struct {
        long shortAt;
        Steps expected;
    } cases[] = {{0, {"ignore", "echo A\n", "echo B\n", "echo C\n", "heed"}},
                 {2, {"ignore", "echo A\n", "echo B\n", "heed"}}};
    for (const auto& c : cases) {
        TsyRun t;
        t.processes.shortAt = c.shortAt;
        t.run();
        EXPECT_EQ(t.processes.steps, c.expected) << c.shortAt;
    }
    TsyRun t;
    writeFile(t.log, "echo one\r\necho A\r\necho B\r\necho C\r\n");
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates);
    EXPECT_EQ(t.processes.steps, Steps{});
}

TEST(TsyRun, AFailedStartIsReportedRecordedAndNotTriedAgain) {
    TsyRun t;
    t.processes.failAt = 2;
    EXPECT_EQ(t.run(), ExitCode::Normal);
    EXPECT_NE(t.output.find("Applying echo B\nCould not execute echo B\nApplying echo C\n"),
              std::string::npos)
        << t.output;
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
}

// A start the system had no resources for (a process limit) does not count
// as an entry tried: it is reported with its reason, nothing more runs, what ran stays
// recorded, and the entry runs at the next start.
TEST(TsyRun, AStartShortOfResourcesIsNotRecordedAndStopsTheRun) {
    TsyRun t;
    t.processes.shortAt = 2;
    EXPECT_EQ(t.run(), ExitCode::NoNodeMemory);
    EXPECT_TRUE(t.output.ends_with("Applying echo B\nCould not execute echo B\n")) << t.output;
    EXPECT_EQ(t.errors, std::string("tsy: sh: ") + std::strerror(EAGAIN) + "\n");
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo A\n", "echo B\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\n");
    t.processes.shortAt = 0;
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo B\n", "echo C\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
}

// A record that cannot be written or synced ends the run before the next
// entry; the entry whose record failed is not in the log, so it alone runs
// again.
TEST(TsyRun, ARecordThatFailsStopsTheRunAndLeavesNoPieceOfIt) {
    for (unsigned kind : {CALL_WRITE, CALL_SYNC}) {
        TsyRun t;
        t.faults.failKinds = kind;
        t.faults.failFromWrite = "echo B\r\n"; // the record of echo B, or its sync
        t.faults.failAt = 1;
        EXPECT_EQ(t.run(), ExitCode::LogFailed) << kind;
        EXPECT_TRUE(
            t.output.ends_with("Applying echo B\n\n\nCould not write log file " + t.log + ".\n"))
            << t.output;
        EXPECT_EQ(t.started(), (std::vector<std::string>{"echo A\n", "echo B\n"}));
        EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\n") << kind;
    }
}

// The log is replaced before the first entry (its last line ends in LF
// alone); a device error of the folder's sync after the rename fails that
// write: nothing runs, though the new log has the name already.
TEST(TsyRun, AFolderSyncThatTheDeviceFailsRunsNothing) {
    TsyRun t;
    t.faults.failKinds = CALL_SYNC_FOLDER;
    t.faults.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogFailed);
    EXPECT_TRUE(
        t.output.ends_with("Looking for updates...\n\n\nCould not write log file " + t.log + ".\n"))
        << t.output;
    EXPECT_EQ(t.errors, "tsy: " + t.log + ": " + std::strerror(EIO) + "\n");
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES);
}

// A record torn by a full disk (half of it written) whose cut-back fails
// too: the run ends as for a failed record, and the log, replaced by the
// list of what was recorded, holds no piece of it that a later run would
// read as an entry that ran.
FileResult tornRecordOfB(void* context, int fd, const char* data, std::size_t size) {
    const FileCalls plain = faultyFileCalls(*static_cast<FileFaults*>(context));
    if (std::string_view(data, size) != "echo B\r\n") {
        return plain.writeAll(context, fd, data, size);
    }
    plain.writeAll(context, fd, data, size / 2);
    return FileResult{FileCall::Write, ENOSPC};
}

FileResult failedCutBack(void*, int, long long) {
    return FileResult{FileCall::Write, EIO};
}

TEST(TsyRun, AFailedCutBackOfARecordLeavesNoPieceOfIt) {
    TsyRun t;
    t.host.files.writeAll = tornRecordOfB;
    t.host.files.cutBack = failedCutBack;
    EXPECT_EQ(t.run(), ExitCode::LogFailed);
    EXPECT_TRUE(
        t.output.ends_with("Applying echo B\n\n\nCould not write log file " + t.log + ".\n"))
        << t.output;
    EXPECT_EQ(t.errors, "tsy: " + t.log + ": " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo A\n", "echo B\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\n");
}

// A log that another run keeps locked past the wait (30 s by the run's
// clock): the run says the log is in use by another run and ends before
// anything runs, with no system reason on standard error. A log that does
// not exist yet is waited for as well, and not made.
TEST(TsyRun, ALogHeldPastTheWaitRunsNothing) {
    for (bool logExists : {true, false}) {
        TsyRun t;
        if (!logExists) {
            std::remove(t.log.c_str());
        }
        HeldRunLock held(t.log);
        ASSERT_TRUE(held.held);
        EXPECT_EQ(t.run(), ExitCode::LogFailed) << logExists;
        EXPECT_EQ(sleptInAll(t.clock), 30 * SECOND) << logExists;
        EXPECT_TRUE(t.output.ends_with("Waiting for another update run on " + t.log +
                                       "...\n\n\nLog file " + t.log +
                                       " is in use by another update run.\n"))
            << t.output;
        EXPECT_EQ(t.errors, "");
        EXPECT_TRUE(t.started().empty());
        EXPECT_EQ(readFile(t.log), logExists ? OLD_LOG : "<missing>") << logExists;
    }
}

TEST(TsyRun, ReadErrorOnTheLogRunsNothing) {
    TsyRun t;
    t.faults.failKinds = CALL_READ;
    t.faults.failName = "log.txt";
    t.faults.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogFailed);
    EXPECT_TRUE(t.output.ends_with("\n\nError reading file " + t.log + ".\n")) << t.output;
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_LOG);
}

TEST(TsyRun, ReadErrorOnTheControlFileRunsNothing) {
    TsyRun t;
    t.faults.failKinds = CALL_READ;
    t.faults.failName = "control.txt";
    t.faults.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::ControlUnreadable);
    EXPECT_TRUE(
        t.output.ends_with("Looking for updates...\n\n\nError reading file " + t.control + ".\n"))
        << t.output;
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_LOG);
}

TEST(TsyRun, OutOfMemoryAfterAnEntryRanKeepsItRecorded) {
    TsyRun t;
    writeFile(t.log, "");
    // With an empty log, the first request for a node's memory is the
    // index's first table, made for the first entry once it has run and been
    // recorded.
    t.memory = MemoryFaults{.failAt = 1, .kind = BlockKind::Node};
    EXPECT_EQ(t.run(), ExitCode::NoNodeMemory);
    EXPECT_TRUE(t.output.ends_with("Applying echo one\n\nOut of memory at line 0\n->echo one\n"))
        << t.output;
    EXPECT_EQ(readFile(t.log), "echo one\r\n");
}

// Control lines are compared with the log line of the same place first; a
// control file whose order differs from the log's (entries moved, dropped or
// added in the middle) still runs exactly the new ones.
TEST(TsyRun, ControlOrderApartFromTheLogsRunsOnlyTheNewEntries) {
    TsyRun t;
    writeFile(t.log, "echo one\r\necho two\r\necho three\r\necho four\r\n");
    writeFile(t.control, "ECHO ONE\necho three\necho X\necho two\necho four\necho one\n"
                         "echo Y\necho Three\n");
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo X\n", "echo Y\n"}));
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates) << t.output;
    EXPECT_TRUE(t.started().empty());
}

// Control lines in the log's own order are told from the log line that
// comes next by their whole text, letters in either case, whatever their line
// end: a line that is that one's start, or it with a blank added, is new.
TEST(TsyRun, LinesInTheLogsOrderAreKnownByTheirWholeTextInEitherCase) {
    TsyRun t;
    writeFile(t.log, "echo one\r\necho two\r\necho three\r\n");
    writeFile(t.control, "echo one\r\necho tw\necho two\nECHO THREE\r\necho three \necho one");
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo tw\n", "echo three \n"}));
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates) << t.output;
    EXPECT_TRUE(t.started().empty());
}

// A run with nothing new reads the control file once and does not wait. One
// with something new reads it again before the first new entry runs, 2 s
// after the first read for a file written just now, so that a writer held
// between two blocks, or in the middle of a line, shows. The read after the
// log's two and the control file's two is that second read: failed,
// nothing runs.
TEST(TsyRun, TheControlFileIsReadAgainBeforeTheFirstNewEntryRuns) {
    const std::string longLine(LINE_PIECE_LIMIT, 'x');
    struct Case {
        std::string control;
        std::string log;
        std::vector<std::string> started;
        std::vector<long long> slept;
    };
    const Case cases[] = {
        {"echo one\necho two\n", OLD_LOG, {}, {}},
        {"echo one\necho tw", OLD_LOG, {"echo tw\n"}, {2 * SECOND}},
        {"echo one\necho A\n", OLD_LOG, {"echo A\n"}, {2 * SECOND}},
        {"echo one\r\necho A\r\n", OLD_LOG, {"echo A\n"}, {2 * SECOND}},
        {"echo A\necho two", OLD_LOG, {"echo A\n"}, {2 * SECOND}},
        {"echo A\n" + longLine + "yy", OLD_LOG + longLine + "\r\n", {"echo A\n"}, {2 * SECOND}},
    };
    for (const Case& c : cases) {
        const ExitCode expected = c.started.empty() ? ExitCode::NoNewUpdates : ExitCode::Normal;
        TsyRun t;
        writeFile(t.control, c.control);
        writeFile(t.log, c.log);
        EXPECT_EQ(t.run(), expected) << t.output;
        EXPECT_EQ(t.started(), c.started) << c.control;
        EXPECT_EQ(t.clock.slept, c.slept) << c.control;
        writeFile(t.log, c.log);
        t.faults = FileFaults{};
        t.faults.failKinds = CALL_READ; // going back to the control file's start
        t.faults.failName = "control.txt";
        t.faults.failAt = 3;
        EXPECT_EQ(t.run(), c.started.empty() ? expected : ExitCode::ControlUnreadable) << t.output;
        EXPECT_TRUE(t.started().empty()) << c.control;
    }
}

// The control file changes while the run waits to read it again: the bytes
// of the read that agrees with the next are compared from the start, and
// only their new entries run.
TEST(TsyRun, AControlFileThatChangedBeforeTheFirstEntryRunsAsItStandsAfterwards) {
    struct Case {
        const char* changed;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {"echo one\necho C\necho two\n", {"echo C\n"}},
        {"echo one\necho two\n", {}},
    };
    for (const Case& c : cases) {
        TsyRun t;
        t.clock.changeFile = t.control;
        t.clock.changes = {c.changed};
        EXPECT_EQ(t.run(), c.started.empty() ? ExitCode::NoNewUpdates : ExitCode::Normal)
            << t.output;
        EXPECT_EQ(t.started(), c.started) << c.changed;
        EXPECT_EQ(t.clock.slept, (std::vector<long long>{2 * SECOND, 2 * SECOND}));
        EXPECT_EQ(t.output.find("Looking for updates...\n"),
                  t.output.rfind("Looking for updates...\n"));
    }
}

// A control file that changes at every wait runs nothing and is given up
// after 30 seconds, with the reason on standard error.
TEST(TsyRun, AControlFileThatWillNotHoldStillRunsNothing) {
    TsyRun t;
    t.clock.changeFile = t.control;
    for (int i = 0; i < 200; i++) {
        t.clock.changes.push_back(i % 2 == 0 ? "echo one\necho X\n" : "echo one\necho Y\n");
    }
    EXPECT_EQ(t.run(), ExitCode::ControlUnreadable);
    EXPECT_TRUE(
        t.output.ends_with("Looking for updates...\n\n\nError reading file " + t.control + ".\n"))
        << t.output;
    EXPECT_EQ(t.errors, reasonLine("tsy", t.control, EAGAIN));
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_LOG);
    EXPECT_EQ(t.clock.slept.size(), 15u); // a read every 2 s, from the first on
    EXPECT_EQ(sleptInAll(t.clock), 30 * SECOND);
}

// A control file that is not a regular file is read once, as it comes: its new
// entries run with no wait.
TEST(TsyRun, AControlPipeIsReadOnceWithoutWaiting) {
    TsyRun t;
    t.control = t.folder / "control.fifo";
    ASSERT_EQ(::mkfifo(t.control.c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = ::open(t.control.c_str(), O_WRONLY);
        const char bytes[] = "echo one\necho A\n";
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
            ::close(fd);
        }
    });
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    writer.join();
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo A\n"}));
    EXPECT_TRUE(t.clock.slept.empty());
}

} // namespace

// A last log line without a line end is an entry that ran, whatever the
// other lines end in (an editor saves a log so): it is not run again, and it
// stays in the log, completed with CR LF, before the next record. A lone CR
// is a character of the entry, and a Ctrl-Z ends the log; an unterminated
// line of 3,000 characters is two entries, both kept. With nothing new the
// log is left as it is.
TEST(TsyRun, ALastLogLineWithoutALineEndCountsAsRun) {
    const std::string longLine(3000, 'x');
    const std::string longEntries = longLine.substr(0, 2047) + "\r\n" + longLine.substr(2047);
    struct Case {
        std::string log;
        std::vector<std::string> started;
        std::string logAfter;
        std::string control = "echo one\necho A\necho B\n";
    };
    const Case cases[] = {
        {"echo one\r\necho A", {"echo B\n"}, "echo one\r\necho A\r\necho B\r\n"},
        {"echo one\r\necho Z",
         {"echo A\n", "echo B\n"},
         "echo one\r\necho Z\r\necho A\r\necho B\r\n"},
        {"echo A", {"echo one\n", "echo B\n"}, "echo A\r\necho one\r\necho B\r\n"},
        {"echo one\r\necho A\r",
         {"echo A\n", "echo B\n"},
         "echo one\r\necho A\r\r\necho A\r\necho B\r\n"},
        {"echo one\r\necho A\x1A\r\necho B\r\n", {"echo B\n"}, "echo one\r\necho A\r\necho B\r\n"},
        {"echo one\r\necho A\necho B", {}, "echo one\r\necho A\necho B"},
        {"echo one\necho A", {"echo B\n"}, "echo one\r\necho A\r\necho B\r\n"},
        {"echo one\r\n" + longLine,
         {"echo B\n"},
         "echo one\r\n" + longEntries + "\r\necho B\r\n",
         "echo one\n" + longLine + "\necho B\n"},
    };
    for (const Case& c : cases) {
        TsyRun t;
        writeFile(t.log, c.log);
        writeFile(t.control, c.control);
        EXPECT_EQ(t.run(), c.started.empty() ? ExitCode::NoNewUpdates : ExitCode::Normal) << c.log;
        EXPECT_EQ(t.started(), c.started) << c.log;
        EXPECT_EQ(readFile(t.log), c.logAfter) << c.log;
    }
}

// The log holds its entries one to a line: a logged line of 2047 or more
// characters was read back as its pieces, each an entry, and is written
// back so before the next record, not kept whole.
TEST(TsyRun, ALoggedLongLineIsWrittenBackInPieces) {
    const std::string ys(3000, 'y');
    const struct {
        std::string log;
        std::string logAfter;
    } cases[] = {
        {ys.substr(0, 2047) + "\r\n", ys.substr(0, 2047) + "\r\n\r\necho x\r\n"},
        {ys + "\r\n", ys.substr(0, 2047) + "\r\n" + ys.substr(2047) + "\r\necho x\r\n"},
        {"echo one\r\n" + ys + "\r\necho two\r\n", "echo one\r\n" + ys.substr(0, 2047) + "\r\n" +
                                                       ys.substr(2047) +
                                                       "\r\necho two\r\necho x\r\n"},
    };
    for (const auto& c : cases) {
        TsyRun t;
        writeFile(t.log, c.log);
        writeFile(t.control, "echo x\n");
        EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
        EXPECT_EQ(t.started(), (std::vector<std::string>{"echo x\n"}));
        EXPECT_EQ(readFile(t.log), c.logAfter) << c.log.size();
    }
}
