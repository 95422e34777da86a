// A power cut at every point of a vln run, in-process: the file layer keeps a
// record of the run's changes, and every state the disk could be left in by
// a cut after each of them (power_cut.h) must hold the output old or new
// and whole, or, during a rewrite in place, torn with the complete new text
// beside it; no other file may change. Once the run has ended, every state
// holds the new output: what it wrote was synced. The counts are printed.
#include "power_cut.h"
#include "sweep_support.h"
#include "test_files.h"
#include "vln_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// LF line ends, so that the output (CR LF) differs from the source; long
// enough for the writer to write it in several blocks.
std::string sourceText() {
    std::string lines;
    for (int i = 0; i < 3000; i++) {
        lines += "REM line " + std::to_string(i) + " of a source long enough for three blocks\n";
    }
    return lines + "FILES=20\nBUFFERS=30\n";
}

const char UPDATE_TEXT[] = "LL FILES\nLR FILES=40\nLIA BREAK=ON\n";
const char OLD_OUTPUT[] = "an output of an earlier run\r\n";

struct Scenario {
    const char* name;
    const char* output;     // the file written: the source itself or another
    bool outputExists;      // only for an output apart from the source
    const char* secondLink; // another name of the output's file, or nullptr
};

const Scenario SCENARIOS[] = {
    {"the source written over itself", "CONFIG.SYS", false, nullptr},
    {"an existing output file", "OUT.SYS", true, nullptr},
    {"a new output file", "OUT.SYS", false, nullptr},
    {"a file with a second hard link, rewritten in place", "CONFIG.SYS", false, "LINKED.SYS"},
};

// The folder before the run, the output before it ("<missing>" when there
// was none) and the output the run wrote.
struct Expected {
    const Scenario& scenario;
    const FolderState& before;
    const std::string& old;
    const std::string& written;
};

bool hasCopy(const FolderState& state, const Expected& expected) {
    for (const auto& [name, bytes] : state) {
        if (isCopyOf(name, expected.scenario.output) && bytes == expected.written) {
            return true;
        }
    }
    return false;
}

std::string outputDamage(const FolderState& state, const Expected& expected, bool ended) {
    auto found = state.find(expected.scenario.output);
    std::string now = found == state.end() ? "<missing>" : found->second;
    if (now == expected.written || (!ended && now == expected.old)) {
        return "";
    }
    // A rewrite in place keeps the complete new text beside a torn file.
    return !ended && expected.scenario.secondLink != nullptr && hasCopy(state, expected)
               ? ""
               : " output neither old nor new";
}

// What the state shows that a power cut may not leave, or "" when all is
// well; ended when the cut came after the run.
std::string stateDamage(const FolderState& state, const Expected& expected, bool ended) {
    const Scenario& scenario = expected.scenario;
    return outputDamage(state, expected, ended) +
           besideTargetDamage(state, expected.before, scenario.output, scenario.secondLink, ended);
}

// Makes the scenario's files; the arguments of its run.
std::vector<std::string> makeFiles(const ScratchFolder& folder, const Scenario& scenario) {
    writeFile(folder / "CONFIG.SYS", sourceText());
    writeFile(folder / "UPDATE.UPD", UPDATE_TEXT);
    if (scenario.outputExists) {
        writeFile(folder / scenario.output, OLD_OUTPUT);
    }
    if (scenario.secondLink != nullptr) {
        EXPECT_EQ(link((folder / "CONFIG.SYS").c_str(), (folder / scenario.secondLink).c_str()), 0);
    }
    std::vector<std::string> args = {folder / "CONFIG.SYS", folder / "UPDATE.UPD"};
    if (std::string(scenario.output) != "CONFIG.SYS") {
        args.push_back(folder / scenario.output);
    }
    return args;
}

TEST(VlnPowerCut, EveryCutLeavesTheOldOrTheNewOutputWhole) {
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        ScratchFolder folder;
        const std::vector<std::string> args = makeFiles(folder, scenario);
        const FolderState before = folderState(folder.path);
        const std::string old = readFile(folder / scenario.output);
        ModelDisk disk = modelOf(folder.path);
        FileRecord record;
        FileFaults files;
        files.record = &record;
        SweepRun run = runInProcess(runVln, args, MemoryFaults{}, files);
        ASSERT_EQ(run.code, ExitCode::Normal) << run.output;
        EXPECT_TRUE(lockFileInRecord(record, scenario.output));
        const FolderState after = folderState(folder.path);
        const std::string written = after.at(scenario.output);
        ASSERT_NE(written, old);

        PowerCuts cuts = powerCuts(std::move(disk), record);
        ASSERT_EQ(cuts.error, "");
        // The model followed the run: it ends where the run left the folder.
        EXPECT_EQ(stateChanges(after, cuts.end), "");
        const Expected expected{scenario, before, old, written};
        expectNoDamage(cuts, [&](const FolderState& state, const CutPoint&, bool ended) {
            return stateDamage(state, expected, ended);
        });
        std::printf("vln power cuts, %s: %zu events (%zu syncs), %zu states\n", scenario.name,
                    record.size(), cuts.syncs, stateCount(cuts));
    }
}

} // namespace
