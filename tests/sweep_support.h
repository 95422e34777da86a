// Helpers of the fault sweeps: what a folder holds, how a file splits into
// the pieces the line store keeps, in-process runs of either program, and
// the sweep that fails every file call of a run in turn.
#pragma once

#include "base/exit_code.h"
#include "clock_plan.h"
#include "counting_new.h"
#include "file_faults.h"
#include "memory_faults.h"
#include "process_plan.h"
#include "run/host.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

struct SweepRun;

// Every file of a folder by name, with its bytes.
using FolderState = std::map<std::string, std::string>;
FolderState folderState(const std::string& path);
// The names of the files that differ between two states, or "" when none does:
// short enough to show in a test failure.
std::string stateChanges(const FolderState& expected, const FolderState& actual);
// The format with its one "%s" replaced by the name.
std::string withName(const char* format, const std::string& name);
// The line on standard error after a file failure message.
std::string reasonLine(const char* program, const std::string& name, int error);
// The descriptors this process has open.
std::set<int> openDescriptors();
// Closes those a run left open that were not open before it, as its exit
// would; returns how many.
int closeLeftOpen(const std::set<int>& before);
// Whether name is that of a new file a replacement makes beside target.
bool isCopyOf(const std::string& name, const std::string& target);
// The state without the lock file that the run's failed call was made on,
// which may then stay as a killed run leaves it (the next run takes it over).
FolderState withoutLockFileOfFailedCall(FolderState state, const SweepRun& run);
// The pieces the text reader gives for the file, in order.
std::vector<std::string> piecesOf(const std::string& path);

// A scratch folder whose files are put back as they were between runs, and
// files that were not there removed.
struct SweepFolder {
    ScratchFolder folder;
    FolderState before;
    void save() { before = folderState(folder.path); }
    void restore() const;
};

// A whole run of either program: vln's (a host and the arguments) or tsy's
// (which runs its entries through process calls as well).
struct ProgramRun {
    ExitCode (*plain)(Host&, std::span<const char* const>) = nullptr;
    ExitCode (*starting)(Host&, const ProcessCalls&, std::span<const char* const>) = nullptr;
    ProgramRun(ExitCode (*run)(Host&, std::span<const char* const>)) : plain(run) {}
    ProgramRun(ExitCode (*run)(Host&, const ProcessCalls&, std::span<const char* const>))
        : starting(run) {}
};

// Runs the program; a program that starts processes starts them through processes.
ExitCode callProgram(const ProgramRun& program, Host& host, const ProcessCalls& processes,
                     std::span<const char* const> args);

struct SweepRun {
    ExitCode code = ExitCode::Normal;
    std::string output;
    std::string errors;    // the reason lines of standard error
    Host host;             // as the run left it (its file and memory calls the system's again)
    FileFaults faults;     // the file calls the run made, and which failed
    MemoryFaults memory;   // its requests for memory, and the one refused
    ProcessPlan processes; // as the run left it: the entries it started
    ClockPlan clock;       // as the run left it: its sleeps
};

// Runs the program in this process with its output captured, on a clock
// that only moves on when the run waits; tsy's entries are not started but
// run by the process plan. With news, the run's allocations of operator new
// follow that plan (and what the test keeps of the run takes none of them).
SweepRun runInProcess(ProgramRun program, const std::vector<std::string>& args, MemoryFaults memory,
                      FileFaults faults, const ProcessPlan& processes = ProcessPlan{},
                      NewFaults* news = nullptr);

struct SweptKind {
    const char* name;
    unsigned kind;
};

extern const SweptKind SWEPT_KINDS[11];

// One run of a file-call sweep, for the test to judge.
struct FailedCall {
    const SweepRun& run;
    const SweepRun& clean; // the same run without a fault
    unsigned kind;
    bool inTheWrite;           // the call was one of the final replacement's
    const FolderState& after;  // the folder after the clean run
    std::string where;         // names the call, for failure messages
    bool inPlace = false;      // a refusal sent the replacement down its in-place path
    bool opensRefused = false; // the refusal was of an open: maybe no copy could be made
};

// What the folder shows that a failed call in the write may not leave, or ""
// when all is well. A run that went through must leave what the clean run
// left (and, when removing it failed, the copy of the new file beside it). A
// run that failed must leave the folder as it was, except that an in-place
// rewrite that failed midway leaves a torn file and, beside it, the complete
// new file; without it only where the folder refused the new file. A failed
// folder sync after the rename leaves what the clean run left.
std::string writeFaultDamage(const FailedCall& call, const SweepFolder& files,
                             const std::string& target, bool wentThrough);

// The refusals that send a replacement down its in-place path: a folder that
// takes no new file, a rename the folder or mount refuses.
struct Refusal {
    unsigned kind;
    int error;
    const char* name;
};
extern const Refusal IN_PLACE_REFUSALS[5];

// Fails each counted file call of each kind in turn, from the first until a
// run makes no more calls of that kind, and hands each run to check with the
// folder as the run left it; the folder is put back after each run. Which
// calls belong to the write is told by the replacement itself
// (writeBegins, file_faults.h). A plan's refusal, if set, applies to
// every run. Returns what was swept, for printing.
template <typename Check>
std::string sweepFileCalls(SweepFolder& files, ProgramRun program,
                           const std::vector<std::string>& args, Check check,
                           FileFaults plan = FileFaults{}) {
    std::string summary;
    const bool inPlace = plan.refuseAt != 0;
    for (const SweptKind& kind : SWEPT_KINDS) {
        FileFaults counting = plan;
        counting.failKinds = kind.kind;
        SweepRun clean = runInProcess(program, args, MemoryFaults{}, counting);
        EXPECT_EQ(clean.code, ExitCode::Normal) << clean.output;
        const FolderState after = folderState(files.folder.path);
        files.restore();
        const long begins = writeBegins(clean.faults);
        EXPECT_GE(begins, 0) << kind.name;
        long writing = clean.faults.calls - begins;
        // The in-place pass sweeps only the write: what comes before it is
        // the same as without the refusal.
        long k = inPlace ? begins + 1 : 1;
        for (;; k++) {
            FileFaults failing = counting;
            failing.failAt = k;
            SweepRun run = runInProcess(program, args, MemoryFaults{}, failing);
            std::string where = std::string(kind.name) + " call " + std::to_string(k);
            if (run.faults.calls < k) {
                EXPECT_EQ(run.code, ExitCode::Normal) << where;
                files.restore();
                break;
            }
            check(FailedCall{run, clean, kind.kind, k > begins, after, where, inPlace,
                             plan.refuseKinds == CALL_OPEN});
            files.restore();
        }
        // Only a failed write removes a file; the clean run removes none.
        if (!inPlace && kind.kind != CALL_REMOVE) {
            EXPECT_GT(k - 1, 0) << kind.name;
        }
        // Appended piece by piece: at -O3 GCC 12 takes a chain of + for an
        // overlapping copy (-Wrestrict), which breaks a Release build.
        long swept = inPlace ? k - 1 - begins : k - 1;
        summary.append(" ").append(std::to_string(swept)).append(" ").append(kind.name);
        summary.append(" (").append(std::to_string(writing)).append(" in the write)");
    }
    return summary;
}

// Fails each request of a run for memory in turn, from the first until a
// run makes no more, checks that the exit code is the one for the kind of
// block that failed and that the folder is as it was, and hands each run
// and the number of its failed request to check. Returns how many requests
// failed.
template <typename Check>
long sweepAllocations(SweepFolder& files, ProgramRun program, const std::vector<std::string>& args,
                      Check check) {
    long k = 1;
    for (;; k++) {
        SweepRun run = runInProcess(program, args, MemoryFaults{.failAt = k}, FileFaults{});
        std::string where = "request " + std::to_string(k);
        if (run.memory.requests < k) {
            EXPECT_EQ(run.code, ExitCode::Normal) << where;
            files.restore();
            break;
        }
        const std::optional<BlockKind> kind = run.memory.failedKind;
        EXPECT_EQ(run.code,
                  kind == BlockKind::Node ? ExitCode::NoNodeMemory : ExitCode::NoTextMemory)
            << where;
        check(run, k, where);
        EXPECT_EQ(stateChanges(files.before, folderState(files.folder.path)), "") << where;
        files.restore();
    }
    return k - 1;
}

// Refuses each allocation of operator new in a run in turn (the standard
// library's: names, tables, the index of finds), from the first until a run
// makes no more, and hands each run to check; the folder is put back after
// each run. Returns how many were refused.
template <typename Check>
long sweepNewAllocations(SweepFolder& files, ProgramRun program,
                         const std::vector<std::string>& args, Check check) {
    long k = 1;
    for (;; k++) {
        NewFaults news{.failAt = k};
        const std::set<int> open = openDescriptors();
        SweepRun run =
            runInProcess(program, args, MemoryFaults{}, FileFaults{}, ProcessPlan{}, &news);
        std::string where = "allocation " + std::to_string(k);
        // A run that ends early leaves its descriptors (a lock among them) to
        // its exit; one that goes through gives back what it took.
        const int leftOpen = closeLeftOpen(open);
        if (run.code == ExitCode::Normal) {
            EXPECT_EQ(leftOpen, 0) << where;
        }
        if (!news.refused) {
            EXPECT_EQ(run.code, ExitCode::Normal) << where;
            files.restore();
            break;
        }
        check(run, where);
        files.restore();
    }
    return k - 1;
}

// The in-place pass: for each refusal and each call of its kind in the
// write, the refusal is planned and, where the replacement then goes through
// in place, every call of that path is failed in turn (sweepFileCalls with
// the refusal as plan). Returns what was swept, for printing.
template <typename Check>
std::string sweepInPlace(SweepFolder& files, ProgramRun program,
                         const std::vector<std::string>& args, Check check) {
    std::string summary;
    for (const Refusal& refusal : IN_PLACE_REFUSALS) {
        FileFaults counting;
        counting.failKinds = refusal.kind;
        SweepRun clean = runInProcess(program, args, MemoryFaults{}, counting);
        files.restore();
        for (long r = writeBegins(clean.faults) + 1; r <= clean.faults.calls; r++) {
            FileFaults plan;
            plan.refuseKinds = refusal.kind;
            plan.refuseAt = r;
            plan.refuseErrno = refusal.error;
            SweepRun refused = runInProcess(program, args, MemoryFaults{}, plan);
            files.restore();
            if (refused.code != ExitCode::Normal) {
                continue; // no in-place path from here: the main sweep covers the call
            }
            summary.append("\n  ").append(refusal.name).append(" at call ");
            summary.append(std::to_string(r)).append(":");
            summary.append(sweepFileCalls(files, program, args, check, plan));
        }
    }
    return summary;
}
