// A power cut at every point of a tsy run, in-process: the file layer keeps a
// record of the run's changes and the simulated starts of its entries, and
// every state the disk could be left in by a cut after each of them
// (power_cut.h) must hold a log with no entry that did not run, lacking at
// most the one that was running (a record torn by the cut included), and no
// other file changed; a second run on that state then runs exactly what the
// log lacks. Once the run has ended, every state holds every entry. The
// counts are printed.
#include "power_cut.h"
#include "sweep_support.h"
#include "test_files.h"
#include "tsy_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const char CONTROL[] = ": old update\n: one\n: two\n: three\n";
const char LOG[] = "log.txt";

struct Scenario {
    const char* name;
    const char* log;      // the log before the run, or nullptr for none
    const char* prepared; // the log once it holds exactly what it lists
    std::size_t logged;   // control entries it holds
};

const Scenario SCENARIOS[] = {
    {"a new log", nullptr, "", 0},
    {"a log tsy wrote", ": old update\r\n", ": old update\r\n", 1},
    {"a log written by hand, replaced before the first append", ": old update\n",
     ": old update\r\n", 1},
};

std::vector<std::string> controlEntries() {
    return {": old update\n", ": one\n", ": two\n", ": three\n"};
}

std::string recordOf(const std::string& entry) {
    return entry.substr(0, entry.size() - 1) + "\r\n";
}

struct Expected {
    const Scenario& scenario;
    const FolderState& before;
    std::vector<std::string> fresh; // the entries the log lacks, in order
};

const int LOST_OLD_ENTRIES = -1;
const int HOLDS_WHAT_DID_NOT_RUN = -2;

// How many of the entries that ran the log holds, in order and complete, or
// one of the values above. A cut may leave the log as it was, or tear the
// record that was being written (a beginning of it stays behind).
int recordsHeld(const std::string& log, const Expected& expected, std::size_t started) {
    auto old = expected.before.find(LOG);
    if (log == (old == expected.before.end() ? "<missing>" : old->second)) {
        return 0;
    }
    const std::string prepared = expected.scenario.prepared;
    if (!log.starts_with(prepared)) {
        return LOST_OLD_ENTRIES;
    }
    std::size_t at = prepared.size();
    std::size_t held = 0;
    for (; held < started; held++) {
        const std::string record = recordOf(expected.fresh[held]);
        if (log.compare(at, record.size(), record) != 0) {
            break;
        }
        at += record.size();
    }
    std::string rest = log.substr(at);
    bool torn = held < started && recordOf(expected.fresh[held]).starts_with(rest);
    return rest.empty() || torn ? static_cast<int>(held) : HOLDS_WHAT_DID_NOT_RUN;
}

SweepRun runOn(const std::string& folder) {
    return runInProcess(runTsy, {folder + "/control.txt", folder + "/" + LOG}, MemoryFaults{},
                        FileFaults{});
}

// A second run on the state runs exactly the entries its log lacks.
std::string secondRunDamage(const FolderState& state, const Expected& expected, int held) {
    ScratchFolder folder;
    writeState(folder.path, state);
    SweepRun again = runOn(folder.path);
    const std::vector<std::string> lacking(expected.fresh.begin() + held, expected.fresh.end());
    bool ranLacking = again.processes.started == lacking;
    ExitCode code = lacking.empty() ? ExitCode::NoNewUpdates : ExitCode::Normal;
    return ranLacking && again.code == code ? "" : " a second run ran other entries";
}

std::string stateDamage(const FolderState& state, const Expected& expected, const CutPoint& cut,
                        bool ended) {
    auto found = state.find(LOG);
    const std::string log = found == state.end() ? "<missing>" : found->second;
    int held = recordsHeld(log, expected, cut.entriesStarted);
    std::string damage = besideTargetDamage(state, expected.before, LOG, nullptr, ended);
    if (held == LOST_OLD_ENTRIES) {
        return damage + " the log lost entries it held: " + log;
    }
    if (held == HOLDS_WHAT_DID_NOT_RUN) {
        return damage + " the log holds what did not run: " + log;
    }
    if (static_cast<std::size_t>(held) + 1 < cut.entriesStarted ||
        (ended && static_cast<std::size_t>(held) != expected.fresh.size())) {
        damage += " the log lacks entries that ran";
    }
    return damage + secondRunDamage(state, expected, held);
}

// The run of the scenario on the folder, its changes and starts kept in record.
SweepRun recordedRun(const ScratchFolder& folder, FileRecord& record) {
    FileFaults files;
    files.record = &record;
    ProcessPlan simulated;
    simulated.record = &record;
    return runInProcess(runTsy, {folder / "control.txt", folder / LOG}, MemoryFaults{}, files,
                        simulated);
}

TEST(TsyPowerCut, EveryCutKeepsWhatRanRecordedAndNothingElse) {
    const std::vector<std::string> entries = controlEntries();
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        ScratchFolder folder;
        writeFile(folder / "control.txt", CONTROL);
        if (scenario.log != nullptr) {
            writeFile(folder / LOG, scenario.log);
        }
        const FolderState before = folderState(folder.path);
        ModelDisk disk = modelOf(folder.path);
        FileRecord record;
        SweepRun run = recordedRun(folder, record);
        ASSERT_EQ(run.code, ExitCode::Normal) << run.output;
        EXPECT_TRUE(lockFileInRecord(record, LOG));
        const auto fresh = entries.begin() + static_cast<long>(scenario.logged);
        const Expected expected{scenario, before, {fresh, entries.end()}};
        ASSERT_EQ(run.processes.started, expected.fresh);

        PowerCuts cuts = powerCuts(std::move(disk), record);
        ASSERT_EQ(cuts.error, "");
        // The model followed the run: it ends where the run left the folder.
        EXPECT_EQ(stateChanges(folderState(folder.path), cuts.end), "");
        expectNoDamage(cuts, [&](const FolderState& state, const CutPoint& cut, bool ended) {
            return stateDamage(state, expected, cut, ended);
        });
        std::printf("tsy power cuts, %s: %zu events (%zu syncs), %zu states\n", scenario.name,
                    record.size(), cuts.syncs, stateCount(cuts));
    }
}

} // namespace
