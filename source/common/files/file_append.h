// Appending records to a file that must survive a crash: where the next
// record goes, a data sync, and cutting a record that failed off again.
#pragma once

#include "files/file_layer.h"

// Makes the data written so far durable, the file's size included; a device
// or pipe needs nothing.
inline FileResult fileSyncData(const FileCalls& files, int fd) {
    return unlessCannotSync(files.syncData(files.context, fd));
}
// Sets the open file's position to its end, where the next write goes, and
// gives its size there in end.
inline FileResult fileSeekEnd(const FileCalls& files, int fd, long long& end) {
    const FileSize at = files.seekEnd(files.context, fd);
    end = at.size;
    return at.failure;
}
// Cuts the file back to size and sets its position there: how a failed
// append cleans up after itself.
inline FileResult fileCutBack(const FileCalls& files, int fd, long long size) {
    return files.cutBack(files.context, fd, size);
}
