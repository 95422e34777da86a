// What a power cut could leave of a folder: the record of a run replayed on
// a model of the disk, and the states a cut at each point could leave.
#include "power_cut.h"

#include "files/path_names.h"
#include "test_files.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

using StateSet = std::set<FolderState>;

void applyName(std::map<std::string, Inode>& names, const NameChange& change) {
    names.erase(change.gone);
    if (!change.name.empty()) {
        names[change.name] = change.file;
    }
}

void changeName(ModelDisk& disk, const NameChange& change) {
    applyName(disk.names, change);
    disk.unsyncedNames.push_back(change);
}

void applyChange(std::string& bytes, const ModelChange& change) {
    if (change.empties) {
        bytes.clear();
        return;
    }
    if (bytes.size() < change.at) {
        bytes.resize(change.at, '\0');
    }
    bytes.replace(change.at, std::min(change.bytes.size(), bytes.size() - change.at), change.bytes);
}

// A name of an event (inside folder, or a path when folder is empty) as a
// name in the model's folder; "" when it names a file elsewhere.
std::string nameIn(const ModelDisk& disk, const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? name : folder + "/" + name;
    return folderOf(path) == disk.folder ? baseOf(path) : std::string();
}

// Changes the bytes of the event's file; false when the model knows no such file.
bool changeFile(ModelDisk& disk, Inode inode, const ModelChange& change) {
    auto found = disk.files.find(inode);
    if (found == disk.files.end()) {
        return false;
    }
    applyChange(found->second.bytes, change);
    found->second.unsynced.push_back(change);
    return true;
}

// Whether a name, now, on disk or in a change not yet synced, leads to the file.
bool named(const ModelDisk& disk, Inode inode) {
    auto leads = [inode](const auto& entry) { return entry.second == inode; };
    auto changes = [inode](const NameChange& change) { return change.file == inode; };
    const std::vector<NameChange>& unsynced = disk.unsyncedNames;
    return std::any_of(disk.names.begin(), disk.names.end(), leads) ||
           std::any_of(disk.durableNames.begin(), disk.durableNames.end(), leads) ||
           std::any_of(unsynced.begin(), unsynced.end(), changes);
}

// A new file of that name, or (Emptied) the file emptied, the one of that
// name when a name is given. The inode of a file that no name leads to any
// more may come again.
bool makeOrEmpty(ModelDisk& disk, const FileEvent& event, const std::string& name) {
    auto found = disk.names.find(name);
    bool known = event.name.empty() || (found != disk.names.end() && found->second == event.inode);
    if (known && event.change == FileChange::Emptied) {
        return changeFile(disk, event.inode, ModelChange{true, 0, ""});
    }
    if (name.empty() || found != disk.names.end() || named(disk, event.inode)) {
        return false;
    }
    disk.files[event.inode] = ModelFile{};
    changeName(disk, NameChange{"", name, event.inode});
    return true;
}

bool syncFile(ModelDisk& disk, Inode inode) {
    auto found = disk.files.find(inode);
    if (found == disk.files.end()) {
        return false;
    }
    found->second.durable = found->second.bytes;
    found->second.unsynced.clear();
    return true;
}

bool renameFile(ModelDisk& disk, const std::string& from, const std::string& to) {
    auto found = disk.names.find(from);
    if (found == disk.names.end() || to.empty()) {
        return false;
    }
    changeName(disk, NameChange{from, to, found->second});
    return true;
}

bool syncFolder(ModelDisk& disk, const FileEvent& event) {
    if (event.folder != disk.folder) {
        return false;
    }
    disk.durableNames = disk.names;
    disk.unsyncedNames.clear();
    return true;
}

// Replays one event; false when the model cannot follow it.
bool replay(ModelDisk& disk, const FileEvent& event) {
    const std::string name = nameIn(disk, event.folder, event.name);
    const std::size_t at = static_cast<std::size_t>(event.at);
    switch (event.change) {
    case FileChange::Created:
    case FileChange::Emptied:
        return makeOrEmpty(disk, event, name);
    case FileChange::Written:
        return event.at >= 0 && changeFile(disk, event.inode, ModelChange{false, at, event.text});
    case FileChange::Synced:
        return syncFile(disk, event.inode);
    case FileChange::Renamed:
        return renameFile(disk, name, nameIn(disk, event.folder, event.text));
    case FileChange::Removed:
        if (disk.names.count(name) == 0) {
            return false;
        }
        changeName(disk, NameChange{name, "", 0});
        return true;
    case FileChange::FolderSynced:
        return syncFolder(disk, event);
    case FileChange::EntryStarted:
        return true;
    }
    return false;
}

// What a cut leaves: the synced names and the first namesKept changes since;
// every file's bytes as now (all), or as synced, but for the file chosen,
// which keeps its first kept changes since, the last of them torn in half.
struct Cut {
    std::size_t namesKept = 0;
    bool all = false;
    Inode chosen = 0; // 0: none
    std::size_t kept = 0;
    bool torn = false;
};

std::string bytesAfter(const ModelFile& file, const Cut& cut, Inode inode) {
    if (cut.all) {
        return file.bytes;
    }
    std::string bytes = file.durable;
    if (inode != cut.chosen) {
        return bytes;
    }
    for (std::size_t i = 0; i < cut.kept; i++) {
        ModelChange change = file.unsynced[i];
        if (cut.torn && i + 1 == cut.kept) {
            change.bytes.resize(change.bytes.size() / 2);
        }
        applyChange(bytes, change);
    }
    return bytes;
}

FolderState stateAfter(const ModelDisk& disk, const Cut& cut) {
    std::map<std::string, Inode> names = disk.durableNames;
    for (std::size_t i = 0; i < cut.namesKept; i++) {
        applyName(names, disk.unsyncedNames[i]);
    }
    FolderState state;
    for (const auto& [name, inode] : names) {
        state[name] = bytesAfter(disk.files.at(inode), cut, inode);
    }
    return state;
}

// Each file's unsynced changes kept one more at a time (and the last torn),
// with each beginning of the name changes kept.
void addFileCuts(const ModelDisk& disk, StateSet& states) {
    for (const auto& [inode, file] : disk.files) {
        for (std::size_t kept = 1; kept <= file.unsynced.size(); kept++) {
            bool mayTear = file.unsynced[kept - 1].bytes.size() > 1;
            for (int torn = 0; torn <= (mayTear ? 1 : 0); torn++) {
                for (std::size_t names = 0; names <= disk.unsyncedNames.size(); names++) {
                    Cut cut{names, false, inode, kept, torn == 1};
                    states.insert(stateAfter(disk, cut));
                }
            }
        }
    }
}

std::vector<FolderState> cutStates(const ModelDisk& disk) {
    StateSet states;
    for (std::size_t names = 0; names <= disk.unsyncedNames.size(); names++) {
        states.insert(stateAfter(disk, Cut{names, false}));
        states.insert(stateAfter(disk, Cut{names, true}));
    }
    addFileCuts(disk, states);
    return std::vector<FolderState>(states.begin(), states.end());
}

} // namespace

ModelDisk modelOf(const std::string& folder) {
    ModelDisk disk;
    disk.folder = folder;
    for (const auto& [name, bytes] : folderState(folder)) {
        struct stat st {};
        lstat((folder + "/" + name).c_str(), &st);
        disk.files[st.st_ino] = ModelFile{bytes, bytes, {}};
        disk.names[name] = st.st_ino;
    }
    disk.durableNames = disk.names;
    return disk;
}

PowerCuts powerCuts(ModelDisk disk, const FileRecord& record) {
    PowerCuts cuts;
    std::size_t started = 0;
    for (std::size_t i = 0;; i++) {
        cuts.cuts.push_back(CutPoint{i, started, cutStates(disk)});
        if (i == record.size()) {
            break;
        }
        if (!replay(disk, record[i])) {
            cuts.error = "event " + std::to_string(i) + " on " + record[i].name;
            return cuts;
        }
        started += record[i].change == FileChange::EntryStarted ? 1 : 0;
        bool sync =
            record[i].change == FileChange::Synced || record[i].change == FileChange::FolderSynced;
        cuts.syncs += sync ? 1 : 0;
    }
    cuts.end = stateAfter(disk, Cut{disk.unsyncedNames.size(), true});
    return cuts;
}

std::size_t stateCount(const PowerCuts& cuts) {
    std::size_t count = 0;
    for (const CutPoint& cut : cuts.cuts) {
        count += cut.states.size();
    }
    return count;
}

std::string besideTargetDamage(const FolderState& state, const FolderState& before,
                               const std::string& target, const char* linked, bool ended) {
    std::string damage;
    auto held = [&](const std::string& name) {
        auto found = state.find(name);
        return found == state.end() ? std::string("<missing>") : found->second;
    };
    for (const auto& [name, bytes] : before) {
        bool isLink = linked != nullptr && name == linked;
        if (name != target && held(name) != (isLink ? held(target) : bytes)) {
            damage += " changed " + name;
        }
    }
    for (const auto& [name, bytes] : state) {
        // The lock file: its removal at the end may not have reached the disk,
        // and the next run takes it over.
        bool known = before.count(name) != 0 || name == target || name == lockNameBeside(target);
        if (!known && (ended || !isCopyOf(name, target))) {
            damage += " stray " + name;
        }
    }
    return damage;
}

void writeState(const std::string& folder, const FolderState& state) {
    for (const auto& [name, bytes] : state) {
        writeFile(folder + "/" + name, bytes);
    }
}

bool lockFileInRecord(const FileRecord& record, const std::string& target) {
    const std::string lock = lockNameBeside(target);
    bool made = false;
    bool removedLast = false;
    for (const FileEvent& event : record) {
        const bool onLock = baseOf(event.name) == lock;
        if (event.change == FileChange::Created || event.change == FileChange::Removed ||
            event.change == FileChange::Renamed) {
            removedLast = onLock && event.change == FileChange::Removed;
        }
        made = made || (onLock && event.change == FileChange::Created);
    }
    return made && removedLast;
}
