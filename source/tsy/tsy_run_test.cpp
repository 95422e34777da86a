// In-process runs of tsy with counted processes and a failing heap or file
// layer: what ran, what the log held before each entry, and what is
// reported. Every allocation point is failed in tsy_fault_sweep_test.cpp.
#include "tsy_run.h"

#include "held_lock.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

const char OLD_LOG[] = "echo one\r\necho two\r\nECHO THREE\n";
const std::string OLD_ENTRIES = "echo one\r\necho two\r\nECHO THREE\r\n";

struct TsyRun {
    ScratchFolder folder;
    std::string control = folder / "control.txt";
    std::string log = folder / "log.txt";
    Host host;
    std::string output;
    std::string errors;

    TsyRun() {
        host.console.capture = &output;
        host.console.errorCapture = &errors;
        host.processes.simulate = true;
        writeFile(log, OLD_LOG);
        writeFile(control, "echo one\necho A\necho B\necho C\n");
    }
    ExitCode run() {
        output.clear();
        errors.clear();
        host.processes.started.clear();
        std::vector<const char*> args = {control.c_str(), log.c_str()};
        return runTsy(host, args);
    }
    const std::vector<std::string>& started() const { return host.processes.started; }
};

const std::vector<std::string> NEW = {"echo A\n", "echo B\n", "echo C\n"};

TEST(TsyRun, EachEntryIsRecordedBeforeTheNextOneRuns) {
    TsyRun t;
    t.host.processes.watchFile = t.log;
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), NEW);
    // Before the first entry the log has been rewritten whole, CR LF throughout.
    EXPECT_EQ(t.host.processes.watched,
              (std::vector<std::string>{OLD_ENTRIES, OLD_ENTRIES + "echo A\r\n",
                                        OLD_ENTRIES + "echo A\r\necho B\r\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
    // The next start finds everything logged and leaves the log alone.
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates);
    EXPECT_TRUE(t.started().empty());
}

TEST(TsyRun, AFailedStartIsReportedRecordedAndNotTriedAgain) {
    TsyRun t;
    t.host.processes.failAt = 2;
    EXPECT_EQ(t.run(), ExitCode::Normal);
    EXPECT_NE(t.output.find("Applying echo B\nCould not execute echo B\nApplying echo C\n"),
              std::string::npos)
        << t.output;
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
}

// A start the system had no resources for (a process limit) is no entry
// tried: it is reported with its reason, nothing more runs, what ran stays
// recorded, and the entry runs at the next start.
TEST(TsyRun, AStartShortOfResourcesIsNotRecordedAndStopsTheRun) {
    TsyRun t;
    t.host.processes.shortAt = 2;
    EXPECT_EQ(t.run(), ExitCode::NoNodeMemory);
    EXPECT_TRUE(t.output.ends_with("Applying echo B\nCould not execute echo B\n")) << t.output;
    EXPECT_EQ(t.errors, std::string("tsy: sh: ") + std::strerror(EAGAIN) + "\n");
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo A\n", "echo B\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\n");
    t.host.processes.shortAt = 0;
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(t.started(), (std::vector<std::string>{"echo B\n", "echo C\n"}));
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES + "echo A\r\necho B\r\necho C\r\n");
}

// A record that cannot be written or synced ends the run before the next
// entry; the entry whose record failed is not in the log, so it alone runs
// again. The rewrite before the first entry is the first write and sync.
TEST(TsyRun, ARecordThatFailsStopsTheRunAndLeavesNoPieceOfIt) {
    for (FileCallKind kind : {CALL_WRITE, CALL_SYNC}) {
        TsyRun t;
        t.host.files.failKinds = kind;
        t.host.files.failAt = 3;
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
    t.host.files.failKinds = CALL_SYNC_FOLDER;
    t.host.files.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogFailed);
    EXPECT_TRUE(
        t.output.ends_with("Looking for updates...\n\n\nCould not write log file " + t.log + ".\n"))
        << t.output;
    EXPECT_EQ(t.errors, "tsy: " + t.log + ": " + std::strerror(EIO) + "\n");
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_ENTRIES);
}

// A log that another process keeps locked past the wait: the run ends as
// for a log that cannot be opened for output, before anything runs. A log
// that does not exist yet is waited for through its folder, and not made.
TEST(TsyRun, ALogHeldPastTheWaitRunsNothing) {
    for (bool logExists : {true, false}) {
        TsyRun t;
        chmod(t.folder.path.c_str(), 0755); // the holder may be another user
        chmod(t.log.c_str(), 0644);
        if (!logExists) {
            std::remove(t.log.c_str());
        }
        HeldLock held(logExists ? t.log : t.folder.path);
        ASSERT_TRUE(held.held);
        t.host.lockWaitMilliseconds = 200;
        EXPECT_EQ(t.run(), ExitCode::LogFailed) << logExists;
        EXPECT_TRUE(t.output.ends_with("Waiting for another update run on " + t.log +
                                       "...\n\n\nCould not open log file " + t.log +
                                       " for output.\n"))
            << t.output;
        EXPECT_EQ(t.errors, "tsy: " + t.log + ": " + std::strerror(EWOULDBLOCK) + "\n");
        EXPECT_TRUE(t.started().empty());
        EXPECT_EQ(readFile(t.log), logExists ? OLD_LOG : "<missing>") << logExists;
    }
}

TEST(TsyRun, ReadErrorOnTheLogRunsNothing) {
    TsyRun t;
    t.host.files.failKinds = CALL_READ;
    t.host.files.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogFailed);
    EXPECT_TRUE(t.output.ends_with("\n\nError reading file " + t.log + ".\n")) << t.output;
    EXPECT_TRUE(t.started().empty());
    EXPECT_EQ(readFile(t.log), OLD_LOG);
}

TEST(TsyRun, ReadErrorOnTheControlFileRunsNothing) {
    TsyRun t;
    t.host.files.failKinds = CALL_READ;
    t.host.files.failAt = 3; // the log's two reads come first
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
    // With an empty log, the first request is the index's first table, made
    // for the first entry once it has run and been recorded.
    t.host.heap.faults = HeapFaults{1, 0};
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
