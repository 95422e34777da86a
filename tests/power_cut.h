// What a power cut could leave of a folder, worked out from the record that
// a run in it kept of its changes (file_record.h).
//
// The model of the disk: a file's bytes are sure to be there only as they
// stood at its last sync, and the folder's names only as they stood at its
// last folder sync. Of what came after, any beginning may have reached the
// disk as well, the names' changes in their order apart from the files'
// bytes, and of a file's changes the last one kept may be torn in the middle
// (one file's changes at a time beside the others' as synced, or everyone's).
// So a new file that was never synced may be there empty, a rename that was
// not synced may be undone, and a file rewritten in place may be cut anywhere.
#pragma once

#include "file_record.h"
#include "sweep_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One version of a file's bytes since its last sync: the file emptied, or
// bytes written at an offset.
struct ModelChange {
    bool empties = false;
    std::size_t at = 0;
    std::string bytes;
};

struct ModelFile {
    std::string bytes;   // as the running system sees them
    std::string durable; // as of the last sync
    std::vector<ModelChange> unsynced;
};

using Inode = unsigned long long;

// A change of the names: gone no longer names anything, name (when not
// empty) names file.
struct NameChange {
    std::string gone;
    std::string name;
    Inode file = 0;
};

// The folder as the model holds it: its files by inode, which may have
// several names (hard links), and its names now and as synced.
struct ModelDisk {
    std::string folder;
    std::map<Inode, ModelFile> files;
    std::map<std::string, Inode> names;
    std::map<std::string, Inode> durableNames;
    std::vector<NameChange> unsyncedNames;
};

// The folder as it is now, everything on disk; names of one file share it.
ModelDisk modelOf(const std::string& folder);

// The distinct states a power cut after the first events of the record
// could leave, and how many entries had been started by then.
struct CutPoint {
    std::size_t events = 0;
    std::size_t entriesStarted = 0;
    std::vector<FolderState> states;
};

struct PowerCuts {
    std::vector<CutPoint> cuts; // one before each event and one after the last
    FolderState end;            // the folder as the run left it, by the model
    std::size_t syncs = 0;      // of files and folders, among the events
    std::string error;          // an event the model cannot follow; "" when none
};

// Every cut point of the record of a run that started from disk.
PowerCuts powerCuts(ModelDisk disk, const FileRecord& record);
// The number of states over all cut points.
std::size_t stateCount(const PowerCuts& cuts);
// Whether the record shows the target's lock file made, and removed after
// every other change of the folder's names.
bool lockFileInRecord(const FileRecord& record, const std::string& target);
// Makes the files of the state in a folder that holds none yet.
void writeState(const std::string& folder, const FolderState& state);

// What the state shows beside the target that a cut may not leave, or ""
// when all is well: a file of the folder before the run changed or gone (a
// second name of the target's file, linked, must hold what the target
// holds), or a new file other than a copy being made beside the target,
// none once the run has ended. The target's lock file may stand in any
// state: a cut may keep it, and the next run takes it over.
std::string besideTargetDamage(const FolderState& state, const FolderState& before,
                               const std::string& target, const char* linked, bool ended);

// Hands every state of every cut point to damage, with the cut point and
// whether the run had ended there, and expects "" (no damage) of each.
template <typename Damage> void expectNoDamage(const PowerCuts& cuts, Damage damage) {
    const std::size_t last = cuts.cuts.back().events;
    for (const CutPoint& cut : cuts.cuts) {
        for (const FolderState& state : cut.states) {
            EXPECT_EQ(damage(state, cut, cut.events == last), "")
                << "cut after " << cut.events << " of " << last << " changes, "
                << cut.entriesStarted << " entries started";
        }
    }
}
