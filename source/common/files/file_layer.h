// The file layer: every file operation of both programs goes through these
// plain functions and nothing else.
//
// A FileLayer carries a fault plan for tests: the calls whose kind is in
// failKinds are counted, and the one numbered failAt fails as the system
// would (result -1 or false, errno set to failErrno). A second, separate plan
// (refuseKinds, refuseAt, refuseErrno) fails one more call, so that a test can
// first send a replacement down its in-place path and then fail a call there.
// Programs use a FileLayer with failAt 0, which never fails on its own, and
// keep no record of changes (file_record.h).
//
// Replacing a file works relative to an open Folder: names inside it are
// looked up, created and renamed there, so the folder cannot be swapped for
// another between a check and the rename.
#pragma once

#include "files/file_record.h"

#include <cerrno>
#include <cstddef>
#include <string>

enum FileCallKind : unsigned {
    CALL_OPEN = 1u << 0, // opening or creating a file or folder
    CALL_READ = 1u << 1,
    CALL_WRITE = 1u << 2,
    CALL_SYNC = 1u << 3,
    CALL_CLOSE = 1u << 4,
    CALL_RENAME = 1u << 5,
    CALL_STAT = 1u << 6,        // what a name or descriptor is: its kind, mode, link target, access
    CALL_SYNC_FOLDER = 1u << 7, // apart from CALL_SYNC: it comes after the rename
    CALL_REMOVE = 1u << 8,
    CALL_ATTRIBUTES = 1u << 9, // owner, group, mode and extended attributes
    CALL_RANDOM = 1u << 10,    // the system's random source
    CALL_ALL_KINDS = 0x7FFu,
};

struct FileLayer {
    long failAt = 0; // 1-based number of the counted call that fails; 0: none
    long calls = 0;  // counted calls so far
    unsigned failKinds = CALL_ALL_KINDS;
    int failErrno = EIO;
    long refuseAt = 0;
    long refuseCalls = 0;
    unsigned refuseKinds = 0;
    int refuseErrno = EACCES;
    long writeBegins = -1;        // calls counted before the last replacement began
    FileRecord* record = nullptr; // where a test keeps what changed on disk
};

struct FileInfo {
    bool exists = false;
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false; // only from fileLinkInfo
    unsigned mode = 0;   // permission bits (Windows: read-only, hidden, system)
    long owner = -1;
    long group = -1;
    long links = 1; // hard links to the file
    unsigned long long device = 0;
    unsigned long long inode = 0;
    int error = 0; // why nothing could be learnt: ENOENT when nothing is there
};

// Opens an existing file for reading; a folder cannot be opened. -1 on failure.
int fileOpenRead(FileLayer& files, const char* name);
// Opens a file for writing, emptying it; creates it when create is set.
int fileOpenWrite(FileLayer& files, const char* name, bool create);
// A second descriptor of an open file, sharing its position; -1 on failure.
int fileDuplicate(FileLayer& files, int fd);
// Reads up to size bytes; 0 at the end, -1 on an error.
long fileRead(FileLayer& files, int fd, char* buffer, std::size_t size);
// Sets an open file back to its beginning, so that the very file is read
// again through the same descriptor; false with errno (a pipe cannot be).
// Counted as a read.
bool fileRewind(FileLayer& files, int fd);
bool fileWriteAll(FileLayer& files, int fd, const char* data, std::size_t size);
bool fileSync(FileLayer& files, int fd);
// Empties an open file (counted as a write).
bool fileTruncate(FileLayer& files, int fd);
// Asks the system to start writing the file's data to disk now, so that the
// sync at the end has less left to wait for. Only a hint: nothing fails.
void fileStartWriteback(int fd);
bool fileClose(FileLayer& files, int fd);
// What an open descriptor is (counted as a stat).
FileInfo fileInfoOf(FileLayer& files, int fd);
// The user whose rights the program runs with; -1 where there is none.
long fileRunningUser();
// Fills the buffer from the system's random source.
bool fileRandom(FileLayer& files, void* buffer, std::size_t size);

// An open folder: fd on POSIX systems; path where the system names files by
// path alone (Windows). A Folder closes itself.
struct Folder {
    int fd = -1;
    std::string path;
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
};
// Opens the folder path, relative to from when path is relative and from is
// given (else to the current folder); false with errno on failure.
bool fileOpenFolder(FileLayer& files, const Folder* from, const std::string& path, Folder& folder);
// What the name in the folder is; a final link is not followed.
FileInfo fileInfoAt(FileLayer& files, const Folder& folder, const char* name);
// The target of the link of that name; empty on failure (errno set).
std::string fileLinkTargetAt(FileLayer& files, const Folder& folder, const char* name);
// Whether the running user may write the file, or create files in the folder
// when name is empty; false with errno when not.
bool fileMayWriteAt(FileLayer& files, const Folder& folder, const char* name);
enum class OpenAt {
    ReadExisting,      // never a link, never blocking on a FIFO
    ReadWaiting,       // never a link; a FIFO waits for its writer
    ReadWriteExisting, // never a link, never blocking on a FIFO
    WriteExisting,     // not emptied (see fileTruncate); never a link
    WriteDevice,       // a device or FIFO, opened as it is
    CreateNew,         // must not exist yet, not even as a link; owner-only until set
};
int fileOpenAt(FileLayer& files, const Folder& folder, const char* name, OpenAt how);
// Renames within the folder; an existing file of the new name is replaced.
bool fileRenameAt(FileLayer& files, const Folder& folder, const char* from, const char* to);
bool fileRemoveAt(FileLayer& files, const Folder& folder, const char* name);
// Makes a rename in the folder durable; true where the file system cannot
// sync folders at all.
bool fileSyncFolder(FileLayer& files, const Folder& folder);
// Gives the new file everything of the old one that makes it the same file
// to everyone: owner and group, the full mode, and every extended attribute
// (access lists and security labels among them), none it inherited from the
// folder. False with errno when any of it cannot be carried over.
bool fileCarryOver(FileLayer& files, int oldFd, int newFd);
// Gives a new file that replaces nothing the permission bits mode less the
// umask, and takes away the access list a folder's default one gave it, which
// would let more users in than those bits do (on Windows: nothing to do).
bool fileSetNewMode(FileLayer& files, int fd, unsigned mode);

// Closes a file that was opened for reading when the value goes, however the
// phase that reads it ends; fd -1 is no file.
struct InputFile {
    FileLayer& files;
    int fd;
    ~InputFile() {
        if (fd >= 0) {
            fileClose(files, fd);
        }
    }
};
