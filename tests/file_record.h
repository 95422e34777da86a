// A record of what a run changed on disk, kept only when a test asks for one:
// every file call that changed a file or a folder, in order, once it
// succeeded, each naming the file it changed by its inode, and every entry
// the test's process plan started. From it a test can tell what a
// power cut at any moment would have left, since only what was synced is
// sure to be on disk. A test's file calls (file_faults.h) and process plan
// (process_plan.h) fill it, on POSIX systems.
#pragma once

#include <string>
#include <vector>

enum class FileChange {
    Created,      // name made in folder as a new file
    Emptied,      // the file emptied; with a name (a path, or in folder), made when missing
    Written,      // text written to the file at offset at
    Synced,       // the file's data and size are on disk
    Renamed,      // name in folder renamed to text, over any file of that name
    Removed,      // name removed from folder
    FolderSynced, // the names in folder are on disk
    EntryStarted, // text: the entry handed to the interpreter
};

struct FileEvent {
    FileChange change;
    std::string folder; // the open folder that name lies in; empty when name is a path
    std::string name;
    std::string text;
    unsigned long long inode = 0; // the file changed, where there is one
    long long at = 0;
};

using FileRecord = std::vector<FileEvent>;
