// Forcing every failure point of a whole run of tsy, in-process: the k-th
// heap request fails, for every k, and the k-th file call of each kind fails,
// for every k. Each run must end with the exit code and message that belong to
// the point that failed and leave the log as it was, or, where the run goes
// through, hold every entry that ran. The sweep sizes are printed.
#include "sweep_support.h"
#include "test_files.h"
#include "tsy_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The log's last entry has no newline; the control file holds two logged
// entries (one in other letter case) and three new ones, which the shell
// runs without leaving anything behind.
const char OLD_LOG[] = ": first update\r\n: second update\n: third update";
const char CONTROL[] = ": FIRST update\n: fourth update\n: third update\n"
                       ": fifth update\n: sixth update\n";
const std::vector<std::string> ENTRIES = {": first update\n", ": second update\n",
                                          ": third update\n", ": fourth update\n",
                                          ": fifth update\n", ": sixth update\n"};
const int LOG_ENTRIES = 3;

struct Fixture {
    SweepFolder files;
    std::string control = files.folder / "control.txt";
    std::string log = files.folder / "log.txt";
    std::vector<std::string> args = {control, log};

    Fixture() {
        writeFile(control, CONTROL);
        writeFile(log, OLD_LOG);
        files.save();
    }
};

SweepRun runWith(const Fixture& fixture, Heap heap) {
    return runInProcess(runTsy, fixture.args, heap, FileLayer{});
}

// The line number the out-of-memory message ends with, and whether the rest
// of the message is the entry of that number; -1 when there is no message.
int reportedLine(const std::string& output) {
    const std::string head = "\nOut of memory at line ";
    std::size_t at = output.rfind(head);
    if (at == std::string::npos) {
        return -1;
    }
    std::size_t end = output.find('\n', at + head.size());
    if (end == std::string::npos) {
        return -1;
    }
    int line = std::stoi(output.substr(at + head.size(), end - at - head.size()));
    if (line < 0 || line >= static_cast<int>(ENTRIES.size()) ||
        output.substr(end) != "\n->" + ENTRIES[static_cast<std::size_t>(line)]) {
        return -1;
    }
    return line;
}

TEST(TsyFaultSweep, OutOfMemoryAtEveryAllocationHarmsNoFile) {
    Fixture fixture;
    SweepRun clean = runWith(fixture, Heap{});
    ASSERT_EQ(clean.code, ExitCode::Normal) << clean.output;
    fixture.files.restore();
    int whileLoading = 0;
    long points =
        sweepAllocations(fixture.files, runTsy, fixture.args,
                         [&](const SweepRun& run, long, const std::string& where) {
                             int line = reportedLine(run.output);
                             EXPECT_GE(line, 0) << where << ":\n" << run.output;
                             whileLoading += line >= 0 && line < LOG_ENTRIES ? 1 : 0;
                             EXPECT_EQ(run.output.find("Updates complete."), std::string::npos)
                                 << where;
                         });
    std::printf("tsy out-of-memory sweep: %ld allocation points (%d while loading the log, %ld "
                "while adding entries), each failed once\n",
                points, whileLoading, points - whileLoading);
    // Each entry takes a node and a text, and the index at least one table.
    EXPECT_GE(points, 2 * static_cast<long>(ENTRIES.size()) + 1);
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// A fault before the write: the run ends before anything ran, or goes on
// and logs every entry that ran, the old ones kept (a read error on the
// control file ends its scan early; the rest runs at the next start).
void checkReadPhase(const Fixture& fixture, const FailedCall& call) {
    const SweepRun& run = call.run;
    const FolderState& after = call.after;
    const std::string& where = call.where;
    const FolderState now = folderState(fixture.files.folder.path);
    if (run.code == ExitCode::Normal) {
        const std::string& log = now.at("log.txt");
        const std::string& cleanLog = after.at("log.txt");
        std::string oldEntries = ENTRIES[0] + ENTRIES[1] + ENTRIES[2];
        EXPECT_TRUE(startsWith(cleanLog, log) && log.size() >= oldEntries.size() + LOG_ENTRIES)
            << where << ": " << log;
        EXPECT_EQ(now.size(), after.size()) << where;
        EXPECT_EQ(run.errors, "") << where;
        return;
    }
    EXPECT_EQ(stateChanges(fixture.files.before, now), "") << where;
    if (run.code == ExitCode::NoNewUpdates) {
        EXPECT_TRUE(run.output.ends_with("Looking for updates...\nNo new updates found.\n"))
            << where << run.output;
        EXPECT_EQ(run.errors, "") << where;
    } else if (run.code == ExitCode::ControlUnopened) {
        EXPECT_TRUE(run.output.ends_with(withName("\n\nFile %s not found.\n", fixture.control)))
            << where;
        EXPECT_EQ(run.errors, reasonLine("tsy", fixture.control, EIO)) << where;
    } else {
        // The log cannot be read, or, looked at before the first entry runs,
        // could not be written.
        EXPECT_EQ(run.code, ExitCode::LogUnwritable) << where;
        std::string opening = "Looking for updates...\n" +
                              withName("\n\nCould not open log file %s for output.\n", fixture.log);
        EXPECT_TRUE(run.output.ends_with(withName("\n\nError reading file %s.\n", fixture.log)) ||
                    run.output.ends_with(opening))
            << where << run.output;
        EXPECT_EQ(run.output.find("Applying"), std::string::npos) << where;
        EXPECT_EQ(run.errors, reasonLine("tsy", fixture.log, EIO)) << where;
    }
}

// A fault in the write: exit 13 with the message of what failed and the
// folder as it was, or the run goes through as the clean run did.
void checkWritePhase(const Fixture& fixture, const FailedCall& call) {
    const SweepRun& run = call.run;
    const std::string& where = call.where;
    if (run.code == ExitCode::Normal) {
        EXPECT_EQ(run.output, call.clean.output) << where;
        EXPECT_EQ(writeFaultDamage(call, fixture.files, "log.txt", true), "") << where;
        EXPECT_EQ(run.errors, "") << where;
        return;
    }
    EXPECT_EQ(run.errors, reasonLine("tsy", fixture.log, EIO)) << where;
    std::string opening = withName("\n\nCould not open log file %s for output.\n", fixture.log);
    std::string writing = withName("\n\nCould not write log file %s.\n", fixture.log);
    EXPECT_EQ(run.code, ExitCode::LogUnwritable) << where;
    if (call.kind == FILE_WRITE || call.kind == FILE_SYNC) {
        EXPECT_TRUE(run.output.ends_with(writing)) << where << run.output;
    } else {
        EXPECT_TRUE(run.output.ends_with(opening) || run.output.ends_with(writing)) << where;
    }
    EXPECT_EQ(run.output.find("Updates complete."), std::string::npos) << where;
    EXPECT_EQ(writeFaultDamage(call, fixture.files, "log.txt", false), "") << where;
}

TEST(TsyFaultSweep, FileFailureAtEveryCallHarmsNoFile) {
    Fixture fixture;
    auto check = [&](const FailedCall& call) {
        if (call.inTheWrite) {
            checkWritePhase(fixture, call);
        } else {
            checkReadPhase(fixture, call);
        }
    };
    std::string summary = sweepFileCalls(fixture.files, runTsy, fixture.args, check);
    std::printf("tsy file-failure sweep, calls failed one at a time:%s\n", summary.c_str());
    summary = sweepInPlace(fixture.files, runTsy, fixture.args, check);
    std::printf("tsy file-failure sweep of the in-place rewrite:%s\n", summary.c_str());
}

} // namespace
