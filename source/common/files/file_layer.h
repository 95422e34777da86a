// The file layer: every file operation of both programs goes through these
// plain functions and nothing else, and each goes to the system through the
// run's table of file calls (file_calls.h), which a test may replace.
//
// Replacing a file works relative to an open Folder: names inside it are
// looked up, created and renamed there, so the folder cannot be swapped for
// another between a check and the rename.
#pragma once

#include "files/file_calls.h"
#include "files/file_result.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Opens an existing file for reading; a folder cannot be opened.
inline FileOpen fileOpenRead(const FileCalls& files, const char* name) {
    return files.openRead(files.context, name);
}
// Opens a file for writing, emptying it; creates it when create is set.
inline FileOpen fileOpenWrite(const FileCalls& files, const char* name, bool create) {
    return files.openWrite(files.context, name, create);
}
// A second descriptor of an open file, sharing its position.
inline FileOpen fileDuplicate(const FileCalls& files, int fd) {
    return files.duplicate(files.context, fd);
}
// Reads up to size bytes; a count of 0 at the end.
inline FileRead fileRead(const FileCalls& files, int fd, char* buffer, std::size_t size) {
    return files.read(files.context, fd, buffer, size);
}
// Sets an open file back to its beginning, so that the very file is read
// again through the same descriptor; fails as a read where it cannot be set
// back, as on a pipe.
inline FileResult fileRewind(const FileCalls& files, int fd) {
    return files.rewind(files.context, fd);
}
inline FileResult fileWriteAll(const FileCalls& files, int fd, const char* data, std::size_t size) {
    return files.writeAll(files.context, fd, data, size);
}
// What cannot be synced says so with EINVAL or ENOTSUP (a device, a pipe, a
// file system that cannot sync files or folders), and the write has not
// failed then: a sync's result with that taken as done. Any other error of
// a sync is the device's.
inline FileResult unlessCannotSync(const FileResult& synced) {
    const int error = synced.error;
    const bool cannot = error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
    return synced.ok() || cannot ? FileResult{} : synced;
}
// Makes the file's data and size durable; a device or pipe needs nothing.
inline FileResult fileSync(const FileCalls& files, int fd) {
    return unlessCannotSync(files.sync(files.context, fd));
}
// Empties an open file.
inline FileResult fileTruncate(const FileCalls& files, int fd) {
    return files.truncate(files.context, fd);
}
// Asks the system to start writing the file's data to disk now, so that the
// sync at the end has less left to wait for. Only a hint: nothing fails.
inline void fileStartWriteback(const FileCalls& files, int fd) {
    files.startWriteback(files.context, fd);
}
// Closes the descriptor; it is gone even when the close failed.
inline FileResult fileClose(const FileCalls& files, int fd) {
    return files.close(files.context, fd);
}
// Closes the descriptor of a file another took the name of (see FileCalls).
inline FileResult fileCloseReplaced(const FileCalls& files, int fd) {
    return files.closeReplaced(files.context, fd);
}
// Whether a file may stay open while another is renamed over its name (not
// on Windows).
bool fileStaysOpenThroughRename();
// What an open descriptor is, its size and times included.
inline FileInfo fileInfoOf(const FileCalls& files, int fd) {
    return files.infoOf(files.context, fd);
}
// Whether two looks show one and the same file: both found, on the same
// device with the same number.
inline bool isSameFile(const FileInfo& a, const FileInfo& b) {
    return a.exists() && b.exists() && a.device == b.device && a.inode == b.inode;
}
// The user whose rights the program runs with; -1 where there is none.
inline long fileRunningUser(const FileCalls& files) {
    return files.runningUser(files.context);
}
// Whether the folder's mode lets users besides its owner write in it: its
// group or everyone (never on Windows, whose folders have no such bits).
bool fileOthersMayWrite(const FileInfo& folder);
// Fills the buffer from the system's random source.
inline FileResult fileRandom(const FileCalls& files, void* buffer, std::size_t size) {
    return files.random(files.context, buffer, size);
}

// Opens the folder path, relative to from when path is relative and from is
// given (else to the current folder); a final link is not followed.
inline FileResult fileOpenFolder(const FileCalls& files, const Folder* from,
                                 const std::string& path, Folder& folder) {
    return files.openFolder(files.context, from, path, folder);
}
// What the name in the folder is; a final link is not followed.
inline FileInfo fileInfoAt(const FileCalls& files, const Folder& folder, const char* name) {
    return files.infoAt(files.context, folder, name);
}
// The target of the link of that name, into target, and what that very
// link is, into link; the failure when it cannot be read.
inline FileResult fileLinkTargetAt(const FileCalls& files, const Folder& folder, const char* name,
                                   std::string& target, FileInfo& link) {
    FileLink read = files.linkTargetAt(files.context, folder, name, link);
    target = std::move(read.target);
    return read.failure;
}
// Whether the running user may write the file, or create files in the folder
// when name is empty; a failed look with the reason (EACCES) when not.
inline FileResult fileMayWriteAt(const FileCalls& files, const Folder& folder, const char* name) {
    return files.mayWriteAt(files.context, folder, name);
}
inline FileOpen fileOpenAt(const FileCalls& files, const Folder& folder, const char* name,
                           OpenAt how) {
    return files.openAt(files.context, folder, name, how);
}
// Renames within the folder; an existing file of the new name is replaced.
inline FileResult fileRenameAt(const FileCalls& files, const Folder& folder, const char* from,
                               const char* to) {
    return files.renameAt(files.context, folder, from, to);
}
// The names in the folder that begin with prefix.
inline FileResult fileNamesAt(const FileCalls& files, const Folder& folder, const char* prefix,
                              std::vector<std::string>& names) {
    return files.namesAt(files.context, folder, prefix, names);
}
inline FileResult fileRemoveAt(const FileCalls& files, const Folder& folder, const char* name) {
    return files.removeAt(files.context, folder, name);
}
// The folder (or its file system) takes no new name: an in-place rewrite
// may still write the file that is there.
inline bool refusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}
// Makes a rename in the folder durable; true where the file system cannot
// sync folders at all.
inline FileResult fileSyncFolder(const FileCalls& files, const Folder& folder) {
    return unlessCannotSync(files.syncFolder(files.context, folder));
}
// Gives the new file everything of the old one that makes it the same file
// to everyone: owner and group, the full mode, and every extended attribute
// (access lists and security labels among them), none it inherited from the
// folder. Failed (as attributes) when any of it cannot be carried over.
FileResult fileCarryOver(const FileCalls& files, int oldFd, int newFd);
// Gives a new file that replaces nothing the permission bits mode less the
// umask, and takes away the access list a folder's default one gave it, which
// would let more users in than those bits do (on Windows: nothing to do).
FileResult fileSetNewMode(const FileCalls& files, int fd, unsigned mode);

// Closes a file that was opened for reading when the value goes, however the
// phase that reads it ends; fd -1 means that no file is open.
struct InputFile {
    const FileCalls& files;
    int fd;
    ~InputFile() {
        if (fd >= 0) {
            fileClose(files, fd);
        }
    }
};
