// Forcing every failure point of a whole run of vln, in-process: the k-th
// heap request fails, for every k, and the k-th file call of each kind fails,
// for every k. Each run must end with the exit code and message that belong to
// the point that failed, and leave every file of its folder as it was (a run
// that goes through despite the fault leaves the complete new output). The
// sweep sizes are printed.
#include "files/path_names.h"
#include "sweep_support.h"
#include "test_files.h"
#include "vln_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// LF line ends, so that any output written differs from the source (CR LF);
// a line of 3,000 characters arrives in two pieces.
const std::string SOURCE_TEXT = "FILES=20\nBUFFERS=30\nDEVICE=C:\\DOS\\HIMEM.SYS\n" +
                                std::string(3000, 'x') +
                                "\nSHELL=C:\\COMMAND.COM /P\nlast line without newline";

// Every command that asks for memory, each carried out.
const std::string UPDATE_TEXT = "REM every command that allocates\n"
                                "LL FILES\nLR FILES=40\nLIB REM before the files\n"
                                "LIA BREAK=ON\nFS HIMEM\nCS /HIMEM/EMM386/\nLL SHELL\nLD\n";

// Lines enough for the output to take several blocks of the writer.
std::string fillerLines() {
    std::string lines;
    for (int i = 0; i < 3000; i++) {
        lines += "REM line " + std::to_string(i) + " of a source long enough for three blocks\n";
    }
    return lines;
}

struct Fixture {
    SweepFolder files;
    std::string source = files.folder / "CONFIG.SYS";
    std::string update = files.folder / "config.upd";
    std::string output = source; // the source itself, unless a run names another
    std::vector<std::string> args = {source, update};

    explicit Fixture(const std::string& sourceText = SOURCE_TEXT) {
        writeFile(source, sourceText);
        writeFile(update, UPDATE_TEXT);
        files.save();
    }
};

SweepRun runWith(const Fixture& fixture, MemoryFaults memory) {
    return runInProcess(runVln, fixture.args, memory, FileFaults{});
}

TEST(VlnFaultSweep, OutOfMemoryAtEveryAllocationHarmsNoFile) {
    Fixture fixture;
    SweepRun clean = runWith(fixture, MemoryFaults{});
    ASSERT_EQ(clean.code, ExitCode::Normal) << clean.output;
    fixture.files.restore();
    std::vector<std::string> pieces = piecesOf(fixture.source);
    // Loading asks first: for the source's block, where a refusal names no
    // text, and for its nodes, where it names the first piece. Every command
    // that asks for memory comes after.
    long loading = 0;
    long updating = 0;
    long points = sweepAllocations(
        fixture.files, runVln, fixture.args,
        [&](const SweepRun& run, long, const std::string& where) {
            const std::string atLoad = clean.output + "\nOut of memory at line 0\n->";
            if (!run.output.starts_with(atLoad)) {
                updating++;
                EXPECT_EQ(run.output, clean.output + "\nOut of memory during update.\n") << where;
            } else {
                loading++;
                EXPECT_EQ(updating, 0) << where << ": loading after a command";
                const bool node = run.memory.failedKind == BlockKind::Node;
                EXPECT_EQ(run.output, atLoad + (node ? pieces[0] : std::string())) << where;
            }
            EXPECT_EQ(run.errors, "") << where;
        });
    std::printf("vln out-of-memory sweep: %ld allocation points (%ld while loading, %ld in the "
                "update commands), each failed once\n",
                points, loading, points - loading);
    // Loading asks for a block and for nodes; LR, CS, LIB and LIA each ask
    // for a text of their own at least.
    EXPECT_GE(loading, 2);
    EXPECT_GE(updating, 4);
}

// A refused allocation of the standard library either leaves the finds to
// scan for themselves, and the run goes through as without it, or ends the
// run as out of memory (maybe before the banner is out) with every file as
// it was.
TEST(VlnFaultSweep, RefusedLibraryAllocationEndsTheRunOrChangesNothing) {
    Fixture fixture;
    SweepRun clean = runWith(fixture, MemoryFaults{});
    ASSERT_EQ(clean.code, ExitCode::Normal) << clean.output;
    const FolderState after = folderState(fixture.files.folder.path);
    fixture.files.restore();
    long ended = 0;
    long points = sweepNewAllocations(
        fixture.files, runVln, fixture.args, [&](const SweepRun& run, const std::string& where) {
            const FolderState now = folderState(fixture.files.folder.path);
            EXPECT_EQ(run.errors, "") << where;
            if (run.code == ExitCode::Normal) {
                EXPECT_EQ(run.output, clean.output) << where;
                EXPECT_EQ(stateChanges(after, now), "") << where;
                return;
            }
            ended++;
            EXPECT_EQ(run.code, ExitCode::NoNodeMemory) << where;
            const std::string message = "\nOut of memory during update.\n";
            EXPECT_TRUE(
                run.output.ends_with(message) &&
                clean.output.starts_with(run.output.substr(0, run.output.size() - message.size())))
                << where << ":\n"
                << run.output;
            EXPECT_EQ(stateChanges(fixture.files.before, now), "") << where;
        });
    std::printf("vln library allocation sweep: %ld allocations, %ld of them ending the run\n",
                points, ended);
    EXPECT_GT(ended, 0);
    EXPECT_GT(points, ended) << "no allocation of the finds was refused";
}

// A fault before the write: the run ends as reading does (or, in finding
// the output, as opening it does), or goes through when only a failed close
// of a file that was read is at stake.
void checkReadPhase(const Fixture& fixture, const FailedCall& call) {
    const FolderState now =
        withoutLockFileOfFailedCall(folderState(fixture.files.folder.path), call.run);
    const std::string& prefix = call.clean.output;
    const std::string& output = call.run.output;
    if (call.run.code == ExitCode::Normal) {
        EXPECT_EQ(stateChanges(call.after, now), "") << call.where;
        EXPECT_EQ(call.run.errors, "") << call.where;
        return;
    }
    EXPECT_EQ(stateChanges(fixture.files.before, now), "") << call.where;
    if (call.run.code == ExitCode::SourceUnreadable) {
        EXPECT_TRUE(output == prefix + withName("\n\nFile %s not found.\n", fixture.source) ||
                    output == prefix + withName("\n\nError reading file %s.\n", fixture.source))
            << call.where << output;
        EXPECT_EQ(call.run.errors, reasonLine("vln", fixture.source, EIO)) << call.where;
    } else if (call.run.code == ExitCode::OutputUnwritable) {
        // The output is found before the source is loaded; a failure there is
        // told where the output would be written.
        EXPECT_EQ(output, prefix + withName("\n\nCould not open output file %s.\n", fixture.output))
            << call.where;
        EXPECT_EQ(call.run.errors, reasonLine("vln", fixture.output, EIO)) << call.where;
    } else {
        EXPECT_EQ(call.run.code, ExitCode::UpdateUnreadable) << call.where;
        EXPECT_TRUE(output == prefix + withName("\n\nFile <%s> not found.\n", fixture.update) ||
                    output == prefix + withName("\n\nError reading file %s.\n", fixture.update))
            << call.where << output;
        EXPECT_EQ(call.run.errors, reasonLine("vln", fixture.update, EIO)) << call.where;
    }
}

// A fault in the write: exit 15 with the message of what failed and the
// folder as it was (the new file in place when the folder's sync after the
// rename failed), or (a failed read of the old file for the comparison,
// attributes that cannot be carried over, a copy that cannot be removed or
// the folder's sync after that) the run goes through as the clean run did.
void checkWritePhase(const Fixture& fixture, const FailedCall& call) {
    const std::string target = baseOf(fixture.output);
    if (call.run.code == ExitCode::Normal) {
        EXPECT_EQ(call.run.output, call.clean.output) << call.where;
        EXPECT_EQ(writeFaultDamage(call, fixture.files, target, true), "") << call.where;
        EXPECT_EQ(call.run.errors, "") << call.where;
        return;
    }
    EXPECT_EQ(call.run.errors, reasonLine("vln", fixture.output, EIO)) << call.where;
    const std::string opening =
        call.clean.output + withName("\n\nCould not open output file %s.\n", fixture.output);
    const std::string writing =
        call.clean.output + withName("\n\nCould not write output file %s.\n", fixture.output);
    EXPECT_EQ(call.run.code, ExitCode::OutputUnwritable) << call.where;
    if (call.kind == CALL_RANDOM) {
        EXPECT_EQ(call.run.output, opening) << call.where;
    } else if (call.kind == CALL_WRITE || call.kind == CALL_SYNC || call.kind == CALL_SYNC_FOLDER) {
        EXPECT_EQ(call.run.output, writing) << call.where;
    } else {
        EXPECT_TRUE(call.run.output == opening || call.run.output == writing)
            << call.where << call.run.output;
    }
    EXPECT_EQ(writeFaultDamage(call, fixture.files, target, false), "") << call.where;
}

void checkCall(const Fixture& fixture, const FailedCall& call) {
    if (call.inTheWrite) {
        checkWritePhase(fixture, call);
    } else {
        checkReadPhase(fixture, call);
    }
}

TEST(VlnFaultSweep, FileFailureAtEveryCallHarmsNoFile) {
    Fixture fixture(fillerLines() + SOURCE_TEXT);
    auto check = [&](const FailedCall& call) { checkCall(fixture, call); };
    std::string summary = sweepFileCalls(fixture.files, runVln, fixture.args, check);
    std::printf("vln file-failure sweep, calls failed one at a time:%s\n", summary.c_str());
    summary = sweepInPlace(fixture.files, runVln, fixture.args, check);
    std::printf("vln file-failure sweep of the in-place rewrite:%s\n", summary.c_str());
}

// An output that does not exist yet: a failed run leaves no file of that
// name, and no new file beside it.
TEST(VlnFaultSweep, FileFailureWritingANewOutputLeavesNoFile) {
    Fixture fixture(fillerLines() + SOURCE_TEXT);
    fixture.output = fixture.files.folder / "NEW.SYS";
    fixture.args.push_back(fixture.output);
    std::string summary = sweepFileCalls(fixture.files, runVln, fixture.args,
                                         [&](const FailedCall& call) { checkCall(fixture, call); });
    std::printf("vln file-failure sweep, new output:%s\n", summary.c_str());
}

} // namespace
