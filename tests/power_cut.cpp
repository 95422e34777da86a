// What a power cut could leave of a folder: the record of a run replayed on
// a model of the disk, and the states a cut at each point could leave.
#include "power_cut.h"

#include "path_names.h"
#include "test_files.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

using StateSet = std::set<FolderState>;

int newFile(ModelDisk& disk) {
    disk.files.emplace_back();
    return static_cast<int>(disk.files.size()) - 1;
}

void applyName(std::map<std::string, int>& names, const NameChange& change) {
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

void changeFile(ModelFile& file, const ModelChange& change) {
    applyChange(file.bytes, change);
    file.unsynced.push_back(change);
}

// A name of an event (inside folder, or a path when folder is empty) as a
// name in the model's folder; "" when it names a file elsewhere.
std::string nameIn(const ModelDisk& disk, const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? name : folder + "/" + name;
    return folderOf(path) == disk.folder ? baseOf(path) : std::string();
}

// Opens the file of the event's name, as the event says; false when the
// model's folder holds no file of that name where it must.
bool openFile(ModelDisk& disk, const FileEvent& event, const std::string& name) {
    auto found = disk.names.find(name);
    bool exists = found != disk.names.end();
    if (event.change == FileChange::Created && exists) {
        return false;
    }
    if (!exists && event.change == FileChange::Appending) {
        return false;
    }
    int file = exists ? found->second : newFile(disk);
    if (!exists) {
        changeName(disk, NameChange{"", name, file});
    } else if (event.change == FileChange::Emptied) {
        changeFile(disk.files[static_cast<std::size_t>(file)], ModelChange{true, 0, ""});
    }
    disk.opened[event.fd] = ModelOpen{file, 0, event.change == FileChange::Appending};
    return true;
}

// The file the run opened as fd; nullptr when the model saw no such open.
ModelOpen* openOf(ModelDisk& disk, int fd) {
    auto open = disk.opened.find(fd);
    return open == disk.opened.end() ? nullptr : &open->second;
}

bool replayWrite(ModelDisk& disk, const FileEvent& event) {
    ModelOpen* open = openOf(disk, event.fd);
    if (open == nullptr) {
        return false;
    }
    ModelFile& file = disk.files[static_cast<std::size_t>(open->file)];
    std::size_t at = open->appending ? file.bytes.size() : open->at;
    changeFile(file, ModelChange{false, at, event.text});
    open->at = at + event.text.size();
    return true;
}

bool replaySync(ModelDisk& disk, const FileEvent& event) {
    ModelOpen* open = openOf(disk, event.fd);
    if (open != nullptr) {
        ModelFile& file = disk.files[static_cast<std::size_t>(open->file)];
        file.durable = file.bytes;
        file.unsynced.clear();
    }
    return open != nullptr;
}

bool renameFile(ModelDisk& disk, const std::string& from, const std::string& to) {
    auto found = disk.names.find(from);
    if (found == disk.names.end() || to.empty()) {
        return false;
    }
    changeName(disk, NameChange{from, to, found->second});
    return true;
}

// Replays one event; false when the model cannot follow it.
bool replay(ModelDisk& disk, const FileEvent& event) {
    const std::string name = nameIn(disk, event.folder, event.name);
    switch (event.change) {
    case FileChange::Emptied:
    case FileChange::Created:
    case FileChange::Appending:
        return !name.empty() && openFile(disk, event, name);
    case FileChange::Written:
        return replayWrite(disk, event);
    case FileChange::Synced:
        return replaySync(disk, event);
    case FileChange::Renamed:
        return renameFile(disk, name, nameIn(disk, event.folder, event.text));
    case FileChange::Removed:
        if (disk.names.count(name) == 0) {
            return false;
        }
        changeName(disk, NameChange{name, "", -1});
        return true;
    case FileChange::FolderSynced:
        if (event.folder != disk.folder) {
            return false;
        }
        disk.durableNames = disk.names;
        disk.unsyncedNames.clear();
        return true;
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
    int chosen = -1;
    std::size_t kept = 0;
    bool torn = false;
};

std::string bytesAfter(const ModelFile& file, const Cut& cut, int number) {
    if (cut.all) {
        return file.bytes;
    }
    std::string bytes = file.durable;
    if (number != cut.chosen) {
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
    std::map<std::string, int> names = disk.durableNames;
    for (std::size_t i = 0; i < cut.namesKept; i++) {
        applyName(names, disk.unsyncedNames[i]);
    }
    FolderState state;
    for (const auto& [name, number] : names) {
        state[name] = bytesAfter(disk.files[static_cast<std::size_t>(number)], cut, number);
    }
    return state;
}

// Each file's unsynced changes kept one more at a time (and the last torn),
// with each beginning of the name changes kept.
void addFileCuts(const ModelDisk& disk, StateSet& states) {
    for (std::size_t number = 0; number < disk.files.size(); number++) {
        const ModelFile& file = disk.files[number];
        for (std::size_t kept = 1; kept <= file.unsynced.size(); kept++) {
            bool mayTear = file.unsynced[kept - 1].bytes.size() > 1;
            for (int torn = 0; torn <= (mayTear ? 1 : 0); torn++) {
                for (std::size_t names = 0; names <= disk.unsyncedNames.size(); names++) {
                    Cut cut{names, false, static_cast<int>(number), kept, torn == 1};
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
    std::map<unsigned long long, int> byInode;
    for (const auto& [name, bytes] : folderState(folder)) {
        struct stat st {};
        lstat((folder + "/" + name).c_str(), &st);
        auto known = byInode.find(st.st_ino);
        int file = known != byInode.end() ? known->second : newFile(disk);
        byInode[st.st_ino] = file;
        disk.files[static_cast<std::size_t>(file)].bytes = bytes;
        disk.files[static_cast<std::size_t>(file)].durable = bytes;
        disk.names[name] = file;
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
        bool known = before.count(name) != 0 || name == target;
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
