// Appending records to a file that must survive a crash: where the next
// record goes, a data sync, and cutting a record that failed off again.
#pragma once

#include "files/file_layer.h"

// Makes the data written so far durable, the file's size included.
inline FileResult fileSyncData(const FileCalls& files, int fd) {
    return resultOf(files.syncData(files.context, fd), FileCall::Sync);
}
// The size of the open file; the next write goes there. -1 on failure.
long long fileSeekEnd(int fd);
// Cuts the file back to size and sets its position there; a failed append
// cleans up with it, so it is never failed on purpose.
bool fileCutBack(int fd, long long size);
