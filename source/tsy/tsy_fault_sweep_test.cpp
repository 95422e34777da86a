// Forcing every failure point of a whole run of tsy, in-process: the k-th
// heap request fails, for every k, and the k-th file call of each kind fails,
// for every k. Processes are counted, not started. Each run must end with the
// exit code and message that belong to the point that failed, leave no other
// file, and leave a log that holds exactly what ran: the old log untouched
// when nothing ran, else the old entries and every entry that ran (the one
// whose record failed excepted, which alone runs again). The sweep sizes
// are printed.
#include "sweep_support.h"
#include "test_files.h"
#include "tsy_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The log's last entry has no newline; the control file holds two logged
// entries (one in other letter case) and three new ones.
const char OLD_LOG[] = ": first update\r\n: second update\n: third update";
const char CONTROL[] = ": FIRST update\n: fourth update\n: third update\n"
                       ": fifth update\n: sixth update\n";
const std::string OLD_ENTRIES = ": first update\r\n: second update\r\n: third update\r\n";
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
    SweepRun run(MemoryFaults memory, FileFaults plan) const {
        return runInProcess(runTsy, args, memory, plan);
    }
};

std::string recorded(const std::vector<std::string>& entries, std::size_t count) {
    std::string log = OLD_ENTRIES;
    for (std::size_t i = 0; i < count; i++) {
        log += entries[i].substr(0, entries[i].size() - 1) + "\r\n";
    }
    return log;
}

// The log holds what ran, and no other file came or went. Where the log is
// rewritten in place (the folder refuses a new file or the rename), a
// failure of that rewrite, before anything ran, may leave it cut short: then
// the complete new log is kept beside it, where the folder took one, and a
// copy whose removal failed stays beside the log too. A call on the lock
// file that failed may leave it, as a killed run does.
void checkLogHoldsWhatRan(const Fixture& fixture, const SweepRun& run, const std::string& where) {
    FolderState now = withoutLockFileOfFailedCall(folderState(fixture.files.folder.path), run);
    const std::vector<std::string>& ran = run.processes.started;
    std::size_t copies = 0;
    for (const auto& [name, bytes] : now) {
        if (fixture.files.before.count(name) == 0) {
            EXPECT_EQ(bytes, OLD_ENTRIES) << where << ": " << name;
            copies++;
        }
    }
    EXPECT_LE(copies, 1u) << where;
    EXPECT_EQ(now.size(), fixture.files.before.size() + copies) << where;
    const std::string& log = now["log.txt"];
    if (ran.empty()) {
        bool cutShort = run.code == ExitCode::LogFailed && OLD_ENTRIES.starts_with(log);
        EXPECT_TRUE(log == OLD_LOG || log == OLD_ENTRIES || cutShort) << where << ": " << log;
        return;
    }
    bool recordFailed =
        run.output.ends_with(withName("\n\nCould not write log file %s.\n", fixture.log));
    std::size_t expected = recordFailed ? ran.size() - 1 : ran.size();
    EXPECT_EQ(log, recorded(ran, expected)) << where;
}

// The line number the out-of-memory message ends with, and whether the rest
// of the message is the entry of that number (or nothing, when the block for
// the whole log could not be allocated); -1 when there is no message.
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
    const bool wholeLog = line == 0 && output.substr(end) == "\n->";
    if (line < 0 || line >= static_cast<int>(ENTRIES.size()) ||
        (output.substr(end) != "\n->" + ENTRIES[static_cast<std::size_t>(line)] && !wholeLog)) {
        return -1;
    }
    return line;
}

TEST(TsyFaultSweep, OutOfMemoryAtEveryAllocationKeepsWhatRanRecorded) {
    Fixture fixture;
    SweepRun clean = fixture.run(MemoryFaults{}, FileFaults{});
    ASSERT_EQ(clean.code, ExitCode::Normal) << clean.output;
    EXPECT_EQ(readFile(fixture.log), recorded({ENTRIES[3], ENTRIES[4], ENTRIES[5]}, 3));
    fixture.files.restore();
    int whileLoading = 0;
    long k = 1;
    for (;; k++) {
        SweepRun run = fixture.run(MemoryFaults{.failAt = k}, FileFaults{});
        std::string where = "request " + std::to_string(k);
        if (run.memory.requests < k) {
            EXPECT_EQ(run.code, ExitCode::Normal) << where;
            break;
        }
        const std::optional<BlockKind> kind = run.memory.failedKind;
        EXPECT_EQ(run.code,
                  kind == BlockKind::Node ? ExitCode::NoNodeMemory : ExitCode::NoTextMemory)
            << where;
        int line = reportedLine(run.output);
        EXPECT_GE(line, 0) << where << ":\n" << run.output;
        if (line >= 0 && line < LOG_ENTRIES) {
            // The log and the index are allocated before any entry runs.
            whileLoading++;
            EXPECT_TRUE(run.processes.started.empty()) << where;
        }
        checkLogHoldsWhatRan(fixture, run, where);
        fixture.files.restore();
    }
    fixture.files.restore();
    std::printf("tsy out-of-memory sweep: %ld allocation points (%d while loading the log, %ld "
                "while adding entries), each failed once\n",
                k - 1, whileLoading, k - 1 - whileLoading);
    // The log takes a block and its nodes a chunk, every new entry a text,
    // and the index at least one table.
    EXPECT_GE(k - 1, 2 + static_cast<long>(ENTRIES.size() - LOG_ENTRIES) + 1);
}

// A refused allocation of the standard library (names, the process start)
// ends the run as out of memory, with what ran recorded.
TEST(TsyFaultSweep, RefusedLibraryAllocationKeepsWhatRanRecorded) {
    Fixture fixture;
    long ended = 0;
    long points = sweepNewAllocations(
        fixture.files, runTsy, fixture.args, [&](const SweepRun& run, const std::string& where) {
            EXPECT_EQ(run.errors, "") << where;
            if (run.code != ExitCode::Normal) {
                ended++;
                EXPECT_EQ(run.code, ExitCode::NoNodeMemory) << where;
                EXPECT_TRUE(run.output.ends_with("\nOut of memory during update.\n"))
                    << where << ":\n"
                    << run.output;
            }
            checkLogHoldsWhatRan(fixture, run, where);
        });
    std::printf("tsy library allocation sweep: %ld allocations, %ld of them ending the run\n",
                points, ended);
    EXPECT_GT(ended, 0);
}

// The exit code and the message that end a run with a failed file call.
void checkOutcome(const Fixture& fixture, const SweepRun& run, const std::string& where) {
    const std::string& out = run.output;
    if (run.code == ExitCode::Normal) {
        EXPECT_TRUE(out.ends_with("Updates complete.\n")) << where;
        EXPECT_EQ(run.processes.started.size(), 3u) << where;
        EXPECT_EQ(run.errors, "") << where;
    } else if (run.code == ExitCode::ControlUnreadable) {
        EXPECT_TRUE(out.ends_with(withName("\n\nFile %s not found.\n", fixture.control)) ||
                    out.ends_with(withName("\n\nError reading file %s.\n", fixture.control)))
            << where << out;
        EXPECT_EQ(run.errors, reasonLine("tsy", fixture.control, EIO)) << where;
    } else {
        ASSERT_EQ(run.code, ExitCode::LogFailed) << where << out;
        EXPECT_TRUE(
            out.ends_with(withName("\n\nError reading file %s.\n", fixture.log)) ||
            out.ends_with(withName("\n\nCould not open log file %s for output.\n", fixture.log)) ||
            out.ends_with(withName("\n\nCould not write log file %s.\n", fixture.log)))
            << where << out;
        EXPECT_EQ(run.errors, reasonLine("tsy", fixture.log, EIO)) << where;
    }
    if (run.code != ExitCode::Normal) {
        EXPECT_EQ(out.find("Updates complete."), std::string::npos) << where;
    }
}

// Fails each counted call of each kind in turn, on top of the plan's
// refusal; returns what was swept, for printing.
std::string sweepCalls(const Fixture& fixture, const FileFaults& plan) {
    std::string summary;
    for (const SweptKind& kind : SWEPT_KINDS) {
        long k = 1;
        for (;; k++) {
            FileFaults failing = plan;
            failing.failKinds = kind.kind;
            failing.failAt = k;
            SweepRun run = fixture.run(MemoryFaults{}, failing);
            std::string where = std::string(kind.name) + " call " + std::to_string(k);
            if (run.faults.calls < k) {
                EXPECT_EQ(run.code, ExitCode::Normal) << where;
                fixture.files.restore();
                break;
            }
            checkOutcome(fixture, run, where);
            checkLogHoldsWhatRan(fixture, run, where);
            fixture.files.restore();
        }
        summary.append(" ").append(std::to_string(k - 1)).append(" ").append(kind.name);
    }
    return summary;
}

TEST(TsyFaultSweep, FileFailureAtEveryCallKeepsWhatRanRecorded) {
    Fixture fixture;
    std::printf("tsy file-failure sweep, calls failed one at a time:%s\n",
                sweepCalls(fixture, FileFaults{}).c_str());
    // Where the folder refuses the new file or the rename, the log is
    // rewritten in place: every call of that path is failed too.
    int inPlacePaths = 0;
    for (const Refusal& refusal : IN_PLACE_REFUSALS) {
        FileFaults counting;
        counting.failKinds = refusal.kind;
        SweepRun clean = fixture.run(MemoryFaults{}, counting);
        fixture.files.restore();
        for (long r = writeBegins(clean.faults) + 1; r <= clean.faults.calls; r++) {
            FileFaults plan;
            plan.refuseKinds = refusal.kind;
            plan.refuseAt = r;
            plan.refuseErrno = refusal.error;
            SweepRun refused = fixture.run(MemoryFaults{}, plan);
            fixture.files.restore();
            if (refused.code == ExitCode::Normal) {
                inPlacePaths++;
                sweepCalls(fixture, plan);
            }
        }
    }
    std::printf("tsy file-failure sweep: %d in-place paths swept as well\n", inPlacePaths);
}

} // namespace
