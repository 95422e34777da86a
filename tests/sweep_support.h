// Helpers of the fault sweeps: what a folder holds, how a file splits into
// the pieces the line store keeps, in-process runs of either program, and
// the sweep that fails every file call of a run in turn.
#pragma once

#include "exit_code.h"
#include "host.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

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
// How many file calls of the kinds a replacement of the file by the given
// content makes (the file is left holding that content).
long replaceCalls(const std::string& path, const std::string& content, unsigned kinds);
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

using ProgramRun = ExitCode (*)(Host&, std::span<const char* const>);

struct SweepRun {
    ExitCode code = ExitCode::Normal;
    std::string output;
    std::string errors; // the reason lines of standard error
    Host host;          // as the run left it: its counts and what failed
};

SweepRun runInProcess(ProgramRun program, const std::vector<std::string>& args, Heap heap,
                      FileLayer files, const ProcessLayer& processes = ProcessLayer{});

struct SweptKind {
    const char* name;
    unsigned kind;
};

extern const SweptKind SWEPT_KINDS[8];

// One run of a file-call sweep, for the test to judge.
struct FailedCall {
    const SweepRun& run;
    const SweepRun& clean; // the same run without a fault
    unsigned kind;
    bool inTheWrite;          // the call was one of the final replacement's
    const FolderState& after; // the folder after the clean run
    std::string where;        // names the call, for failure messages
};

// Fails each counted file call of each kind in turn, from the first until a
// run makes no more calls of that kind, and hands each run to check with the
// folder as the run left it; the folder is put back after each run. Which
// calls belong to the write is counted by replacing the target alone.
// Returns what was swept, for printing.
template <typename Check>
std::string sweepFileCalls(SweepFolder& files, ProgramRun program,
                           const std::vector<std::string>& args, const std::string& target,
                           Check check) {
    std::string summary;
    for (const SweptKind& kind : SWEPT_KINDS) {
        FileLayer counting;
        counting.failKinds = kind.kind;
        SweepRun clean = runInProcess(program, args, Heap{}, counting);
        EXPECT_EQ(clean.code, ExitCode::Normal) << clean.output;
        const FolderState after = folderState(files.folder.path);
        const std::string scratch = files.folder / "count.txt";
        long writing = replaceCalls(scratch, after.at(target), kind.kind);
        std::remove(scratch.c_str());
        files.restore();
        EXPECT_GE(writing, 0);
        long k = 1;
        for (;; k++) {
            FileLayer failing = counting;
            failing.failAt = k;
            SweepRun run = runInProcess(program, args, Heap{}, failing);
            std::string where = std::string(kind.name) + " call " + std::to_string(k);
            if (run.host.files.calls < k) {
                EXPECT_EQ(run.code, ExitCode::Normal) << where;
                files.restore();
                break;
            }
            check(FailedCall{run, clean, kind.kind, k > clean.host.files.calls - writing, after,
                             where});
            files.restore();
        }
        EXPECT_GT(k - 1, 0) << kind.name;
        // Appended piece by piece: at -O3 GCC 12 takes a chain of + for an
        // overlapping copy (-Wrestrict), which breaks a Release build.
        summary.append(" ").append(std::to_string(k - 1)).append(" ").append(kind.name);
        summary.append(" (").append(std::to_string(writing)).append(" in the write)");
    }
    return summary;
}

// Fails each heap request of a run in turn, from the first until a run makes
// no more, checks that the exit code is the one for the kind of block that
// failed and that the folder is as it was, and hands each run and the
// number of its failed request to check. Returns how many requests failed.
template <typename Check>
long sweepAllocations(SweepFolder& files, ProgramRun program, const std::vector<std::string>& args,
                      Check check) {
    long k = 1;
    for (;; k++) {
        Heap heap;
        heap.failAt = k;
        SweepRun run = runInProcess(program, args, heap, FileLayer{});
        std::string where = "request " + std::to_string(k);
        if (run.host.heap.requests < k) {
            EXPECT_EQ(run.code, ExitCode::Normal) << where;
            files.restore();
            break;
        }
        BlockKind kind = run.host.heap.failedKind;
        EXPECT_NE(kind, BlockKind::Unnamed) << where << " is for no named block";
        EXPECT_EQ(run.code,
                  kind == BlockKind::Node ? ExitCode::NoNodeMemory : ExitCode::NoTextMemory)
            << where;
        check(run, k, where);
        EXPECT_EQ(stateChanges(files.before, folderState(files.folder.path)), "") << where;
        files.restore();
    }
    return k - 1;
}
