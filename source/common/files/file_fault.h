// The fault plan of a FileLayer, shared by the platform sides of the file
// layer: counts a call of a planned kind and tells whether it is the one that
// fails (then errno is already set). The refusal plan is counted on its own.
// The layer's record of changes, when it has one, is kept by noteChange.
#pragma once

#include "files/file_layer.h"

#include <string_view>

inline bool faultHere(FileLayer& files, FileCallKind kind) {
    if ((files.refuseKinds & kind) != 0 && files.refuseAt != 0 &&
        ++files.refuseCalls == files.refuseAt) {
        errno = files.refuseErrno;
        return true;
    }
    if ((files.failKinds & kind) == 0) {
        return false;
    }
    files.calls++;
    if (files.failAt != 0 && files.calls == files.failAt) {
        errno = files.failErrno;
        return true;
    }
    return false;
}

// A file system that cannot sync folders says so with EINVAL or ENOTSUP; that
// is no failure. Any other error of a folder's sync is the device's.
inline bool cannotSyncFolders(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Notes a change in the layer's record, if it has one, with the inode of fd
// (-1: none) and, for what was just written there, where it was written.
// errno stays as it was. Only the POSIX side keeps a record.
void noteChange(FileLayer& files, FileChange change, int fd, std::string_view folder,
                std::string_view name, std::string_view text = {});
