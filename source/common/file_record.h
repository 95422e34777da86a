// A record of what a run changed on disk, kept only when a test asks for one:
// every file call that changed a file or a folder, in order, once it
// succeeded, and every entry the process layer's simulation started. From it
// a test can tell what a power cut at any moment would have left, since only
// what was synced is sure to be on disk. Programs keep none; only the POSIX
// side of the file layer fills it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class FileChange {
    Emptied,      // name opened as fd for writing and emptied (made when missing)
    Created,      // name made as a new file, open as fd
    Appending,    // name opened as fd for writing at its end
    Written,      // text written to fd where it stood (at its end when appending)
    Synced,       // fd's data and size are on disk
    Renamed,      // name renamed to text, over any file of that name
    Removed,      // name
    FolderSynced, // the names in folder are on disk
    EntryStarted, // text: the entry handed to the interpreter
};

struct FileEvent {
    FileChange change;
    int fd = -1;
    std::string folder; // the open folder that name lies in; empty when name is a path
    std::string name;
    std::string text;
};

using FileRecord = std::vector<FileEvent>;

inline void noteChange(FileRecord* record, FileChange change, int fd, std::string_view folder,
                       std::string_view name, std::string_view text = {}) {
    if (record != nullptr) {
        record->push_back(
            FileEvent{change, fd, std::string(folder), std::string(name), std::string(text)});
    }
}
