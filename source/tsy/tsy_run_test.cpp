// In-process runs of tsy through a failing heap or file layer: what is
// reported, that the old log stays whole, and that nothing is left allocated.
#include "tsy_run.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char OLD_LOG[] = "echo one\r\necho two\r\nECHO THREE\n";

struct TsyRun {
    ScratchFolder folder;
    std::string control = folder / "control.txt";
    std::string log = folder / "log.txt";
    std::string marker = folder / "ran.txt";
    Host host;
    std::string output;

    TsyRun() {
        host.console.capture = &output;
        writeFile(log, OLD_LOG);
        writeFile(control, "echo one\necho A >> '" + marker + "'\necho B >> '" + marker + "'\n");
    }
    ExitCode run() {
        output.clear();
        std::vector<const char*> args = {control.c_str(), log.c_str()};
        return runTsy(host, args);
    }
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TsyRun, ReadErrorOnTheLogRunsNothing) {
    TsyRun t;
    t.host.files.failKinds = FILE_READ;
    t.host.files.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogUnwritable);
    EXPECT_TRUE(endsWith(t.output, "\n\nError reading file " + t.log + ".\n")) << t.output;
    EXPECT_FALSE(fileExists(t.marker));
    EXPECT_EQ(readFile(t.log), OLD_LOG);
}

TEST(TsyRun, WriteErrorOnTheLogIsReportedAndKeepsTheOldLog) {
    TsyRun t;
    t.host.files.failKinds = FILE_WRITE;
    t.host.files.failAt = 1;
    EXPECT_EQ(t.run(), ExitCode::LogUnwritable);
    EXPECT_TRUE(endsWith(t.output, "Applying echo B >> '" + t.marker +
                                       "'\n\n\nCould not write log file " + t.log + ".\n"))
        << t.output;
    EXPECT_EQ(readFile(t.marker), "A\nB\n");
    EXPECT_EQ(readFile(t.log), OLD_LOG);
}

TEST(TsyRun, EveryFailedAllocationEndsWithTheLineStoreMessages) {
    TsyRun t;
    std::vector<int> codes;
    for (long k = 1; k < 100; k++) {
        writeFile(t.marker, "");
        t.host.heap = Heap{k, 0};
        ExitCode code = t.run();
        if (code == ExitCode::Normal) {
            break;
        }
        codes.push_back(static_cast<int>(code));
        ASSERT_TRUE(code == ExitCode::NoNodeMemory || code == ExitCode::NoTextMemory) << k;
        EXPECT_NE(t.output.find("\nOut of memory at line "), std::string::npos) << t.output;
        EXPECT_EQ(readFile(t.log), OLD_LOG) << k;
        EXPECT_EQ(t.output.find("Updates complete."), std::string::npos);
    }
    // The log's three entries take six requests (node, then text); the
    // seventh is the index's first table, and a table that cannot be had
    // counts as no memory for a node, at the first entry.
    std::vector<int> expectedStart = {10, 11, 10, 11, 10, 11, 10};
    ASSERT_GE(codes.size(), expectedStart.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 7), expectedStart);
    writeFile(t.log, OLD_LOG); // the sweep's last run, which succeeded, rewrote it
    writeFile(t.marker, "");
    t.host.heap = Heap{7, 0};
    t.run();
    EXPECT_TRUE(endsWith(t.output, "\nOut of memory at line 0\n->echo one\n")) << t.output;
    EXPECT_EQ(readFile(t.marker), "");
}

TEST(TsyRun, IndexThatCannotGrowForARunEntryIsNoMemoryForANode) {
    TsyRun t;
    writeFile(t.log, "");
    // With an empty log, the first request is the index's first table, made
    // for the first entry that runs.
    t.host.heap = Heap{1, 0};
    EXPECT_EQ(t.run(), ExitCode::NoNodeMemory);
    EXPECT_TRUE(endsWith(t.output, "Applying echo one\n\nOut of memory at line 0\n->echo one\n"))
        << t.output;
    EXPECT_EQ(readFile(t.log), "");
}

} // namespace

// Control lines are compared with the log line of the same place first; a
// control file whose order differs from the log's (entries moved, dropped or
// added in the middle) still runs exactly the new ones.
TEST(TsyRun, ControlOrderApartFromTheLogsRunsOnlyTheNewEntries) {
    TsyRun t;
    writeFile(t.log, "echo one\r\necho two\r\necho three\r\necho four\r\n");
    writeFile(t.control, "ECHO ONE\necho three\necho X >> '" + t.marker +
                             "'\necho two\necho four\necho one\necho Y >> '" + t.marker +
                             "'\necho Three\n");
    EXPECT_EQ(t.run(), ExitCode::Normal) << t.output;
    EXPECT_EQ(readFile(t.marker), "X\nY\n");
    EXPECT_EQ(t.run(), ExitCode::NoNewUpdates) << t.output;
    EXPECT_EQ(readFile(t.marker), "X\nY\n");
}
