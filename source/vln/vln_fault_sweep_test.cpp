// Forcing every failure point of a whole run of vln, in-process: the k-th
// heap request fails, for every k, and the k-th file call of each kind fails,
// for every k. Each run must end with the exit code and message that belong to
// the point that failed, and leave every file of its folder as it was (a run
// that goes through despite the fault leaves the complete new output). The
// sweep sizes are printed.
#include "sweep_support.h"
#include "test_files.h"
#include "vln_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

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
    ScratchFolder folder;
    std::string source = folder / "CONFIG.SYS";
    std::string update = folder / "config.upd";
    FolderState before;

    explicit Fixture(const std::string& sourceText = SOURCE_TEXT) {
        writeFile(source, sourceText);
        writeFile(update, UPDATE_TEXT);
        before = folderState(folder.path);
    }
    // Puts the folder back as it was before the first run.
    void restore() const {
        for (const auto& [name, bytes] : before) {
            writeFile(folder / name, bytes);
        }
    }
};

struct VlnRun {
    ExitCode code;
    std::string output;
    Host host;
};

VlnRun runWith(const Fixture& fixture, Heap heap, FileLayer files) {
    VlnRun run{ExitCode::Normal, std::string(), Host{}};
    run.host.heap = heap;
    run.host.files = files;
    run.host.console.capture = &run.output;
    const char* args[] = {fixture.source.c_str(), fixture.update.c_str()};
    run.code = runVln(run.host, args);
    run.host.console.capture = nullptr;
    return run;
}

TEST(VlnFaultSweep, OutOfMemoryAtEveryAllocationHarmsNoFile) {
    Fixture fixture;
    VlnRun clean = runWith(fixture, Heap{}, FileLayer{});
    ASSERT_EQ(clean.code, ExitCode::Normal) << clean.output;
    fixture.restore();
    std::vector<std::string> pieces = piecesOf(fixture.source);
    long loadRequests = 2 * static_cast<long>(pieces.size());
    long k = 1;
    for (;; k++) {
        Heap heap;
        heap.failAt = k;
        VlnRun run = runWith(fixture, heap, FileLayer{});
        if (run.host.heap.requests < k) {
            EXPECT_EQ(run.code, ExitCode::Normal);
            break;
        }
        BlockKind kind = run.host.heap.failedKind;
        ASSERT_NE(kind, BlockKind::Unnamed) << "request " << k << " is for no named block";
        EXPECT_EQ(run.code,
                  kind == BlockKind::Node ? ExitCode::NoNodeMemory : ExitCode::NoTextMemory)
            << "request " << k;
        std::string expected = "\nOut of memory during update.\n";
        if (k <= loadRequests) {
            long line = (k - 1) / 2;
            EXPECT_EQ(kind, k % 2 == 1 ? BlockKind::Node : BlockKind::Text) << "request " << k;
            expected = "\nOut of memory at line " + std::to_string(line) + "\n->" +
                       pieces[static_cast<std::size_t>(line)];
        }
        EXPECT_EQ(run.output, clean.output + expected) << "request " << k;
        ASSERT_EQ(stateChanges(fixture.before, folderState(fixture.folder.path)), "")
            << "request " << k;
    }
    long points = k - 1;
    std::printf("vln out-of-memory sweep: %ld allocation points (%ld while loading, %ld in the "
                "update commands), each failed once\n",
                points, loadRequests, points - loadRequests);
    // LR and CS resize a text; LIB and LIA each take a node, then a text.
    EXPECT_EQ(points - loadRequests, 6);
}

struct KindCase {
    const char* name;
    unsigned kind;
};

const KindCase FILE_KINDS[] = {
    {"open/create", FILE_OPEN}, {"read", FILE_READ},
    {"write", FILE_WRITE},      {"sync", FILE_SYNC},
    {"close", FILE_CLOSE},      {"rename", FILE_RENAME},
    {"stat", FILE_STAT},        {"folder sync", FILE_SYNC_FOLDER},
};

// A fault before the write: the run ends as reading does, or goes through
// when only a failed close of a file that was read is at stake.
void checkReadPhase(const Fixture& fixture, const VlnRun& run, const std::string& prefix,
                    const FolderState& after, const std::string& where) {
    const FolderState now = folderState(fixture.folder.path);
    if (run.code == ExitCode::Normal) {
        EXPECT_EQ(stateChanges(after, now), "") << where;
        return;
    }
    EXPECT_EQ(stateChanges(fixture.before, now), "") << where;
    if (run.code == ExitCode::SourceUnopened) {
        EXPECT_TRUE(run.output == prefix + withName("\n\nFile %s not found.\n", fixture.source) ||
                    run.output == prefix + withName("\n\nError reading file %s.\n", fixture.source))
            << where << run.output;
    } else {
        EXPECT_EQ(run.code, ExitCode::UpdateUnopened) << where;
        EXPECT_TRUE(run.output == prefix + withName("\n\nFile <%s> not found.\n", fixture.update) ||
                    run.output == prefix + withName("\n\nError reading file %s.\n", fixture.update))
            << where << run.output;
    }
}

TEST(VlnFaultSweep, FileFailureAtEveryCallHarmsNoFile) {
    Fixture fixture(fillerLines() + SOURCE_TEXT);
    std::string summary;
    for (const KindCase& kindCase : FILE_KINDS) {
        FileLayer counting;
        counting.failKinds = kindCase.kind;
        VlnRun clean = runWith(fixture, Heap{}, counting);
        ASSERT_EQ(clean.code, ExitCode::Normal);
        const FolderState after = folderState(fixture.folder.path);
        fixture.restore();
        long writing =
            replaceCalls(fixture.folder / "count.txt", after.at("CONFIG.SYS"), kindCase.kind);
        unlink((fixture.folder / "count.txt").c_str());
        ASSERT_GE(writing, 0);
        long reading = clean.host.files.calls - writing;
        long k = 1;
        for (;; k++) {
            FileLayer files = counting;
            files.failAt = k;
            VlnRun run = runWith(fixture, Heap{}, files);
            std::string where = std::string(kindCase.name) + " call " + std::to_string(k);
            if (run.host.files.calls < k) {
                EXPECT_EQ(run.code, ExitCode::Normal) << where;
                fixture.restore();
                break;
            }
            if (k <= reading) {
                checkReadPhase(fixture, run, clean.output, after, where);
            } else if (kindCase.kind == FILE_SYNC_FOLDER) {
                // The rename has happened: the new file is in place.
                EXPECT_EQ(run.code, ExitCode::Normal) << where;
                EXPECT_EQ(stateChanges(after, folderState(fixture.folder.path)), "") << where;
            } else {
                std::string opening =
                    clean.output + withName("\n\nCould not open output file %s.\n", fixture.source);
                std::string writing =
                    clean.output +
                    withName("\n\nCould not write output file %s.\n", fixture.source);
                EXPECT_EQ(run.code, ExitCode::OutputUnwritable) << where;
                if (kindCase.kind == FILE_OPEN) {
                    EXPECT_EQ(run.output, opening) << where;
                } else if (kindCase.kind == FILE_STAT) {
                    // Looking at the target comes before the new file, its mode after.
                    EXPECT_TRUE(run.output == opening || run.output == writing) << where;
                } else {
                    EXPECT_EQ(run.output, writing) << where;
                }
                EXPECT_EQ(stateChanges(fixture.before, folderState(fixture.folder.path)), "")
                    << where;
            }
            fixture.restore();
        }
        // Appended piece by piece: at -O3 GCC 12 takes a chain of + for an
        // overlapping copy (-Wrestrict), which breaks a Release build.
        summary.append(" ").append(std::to_string(k - 1)).append(" ").append(kindCase.name);
        summary.append(" (").append(std::to_string(writing)).append(" in the write)");
        EXPECT_GT(k - 1, 0) << kindCase.name;
    }
    std::printf("vln file-failure sweep, calls failed one at a time:%s\n", summary.c_str());
}

} // namespace
