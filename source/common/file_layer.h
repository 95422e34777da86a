// The file layer: every file operation of both programs goes through these
// plain functions and nothing else.
//
// A FileLayer carries a fault plan for tests: the calls whose kind is in
// failKinds are counted, and the one numbered failAt fails as the system
// would (result -1 or false, errno set to failErrno). Programs use a
// FileLayer with failAt 0, which never fails on its own. Removing a file is
// never failed on purpose: it is how a failed write cleans up.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

enum FileCallKind : unsigned {
    FILE_OPEN = 1u << 0, // opening or creating a file or folder
    FILE_READ = 1u << 1,
    FILE_WRITE = 1u << 2,
    FILE_SYNC = 1u << 3,
    FILE_CLOSE = 1u << 4,
    FILE_RENAME = 1u << 5,
    FILE_STAT = 1u << 6,
    FILE_SYNC_FOLDER = 1u << 7, // apart from FILE_SYNC: its failure is no failure of the write
    FILE_ALL_KINDS = 0xFFu,
};

struct FileLayer {
    long failAt = 0; // 1-based number of the counted call that fails; 0: none
    long calls = 0;  // counted calls so far
    unsigned failKinds = FILE_ALL_KINDS;
    int failErrno = EIO;
};

struct FileInfo {
    bool exists = false;
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false; // only from fileLinkInfo
    unsigned mode = 0;   // permission bits (Windows: read-only, hidden, system)
    long owner = -1;
    long group = -1;
    int error = 0; // why nothing could be learnt: ENOENT when nothing is there
};

// Opens an existing file for reading; a folder cannot be opened. -1 on failure.
int fileOpenRead(FileLayer& files, const char* name);
// Opens a file for writing, emptying it; creates it when create is set.
int fileOpenWrite(FileLayer& files, const char* name, bool create);
// Creates a new file that must not exist yet, readable and writable by the owner only.
int fileCreateNew(FileLayer& files, const char* name);
// Reads up to size bytes; 0 at the end, -1 on an error.
long fileRead(FileLayer& files, int fd, char* buffer, std::size_t size);
bool fileWriteAll(FileLayer& files, int fd, const char* data, std::size_t size);
bool fileSync(FileLayer& files, int fd);
// Asks the system to start writing the file's data to disk now, so that the
// sync at the end has less left to wait for. Only a hint: nothing fails.
void fileStartWriteback(int fd);
bool fileClose(FileLayer& files, int fd);
bool fileRename(FileLayer& files, const char* from, const char* to);
void fileRemove(const char* name);
// What the name leads to, following links.
FileInfo fileInfo(FileLayer& files, const char* name);
// What the name itself is, without following a final link.
FileInfo fileLinkInfo(FileLayer& files, const char* name);
// The target of a symbolic link; empty when the name is no link.
std::string fileLinkTarget(const char* name);
// Gives the open file the permission bits, owner and group of info (best effort
// for owner and group, which only a privileged user can set).
bool fileCopyMode(FileLayer& files, int fd, const FileInfo& info);
// Makes a rename in the folder durable.
bool fileSyncFolder(FileLayer& files, const char* folder);
// The permission bits a newly created file would get (0666 less the umask;
// on Windows no attributes).
unsigned fileCreationMode();
// Closes a file that was opened for reading when the value goes, however the
// phase that reads it ends; fd -1 is no file.
struct ReadFile {
    FileLayer& files;
    int fd;
    ~ReadFile() {
        if (fd >= 0) {
            fileClose(files, fd);
        }
    }
};
