// The end of an open file and cutting it back on Windows: the C runtime's
// 64-bit seek and size calls.
#include "files/file_append.h"

#include <io.h>
#include <stdio.h>

long long fileSeekEnd(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}

bool fileCutBack(int fd, long long size) {
    return _chsize_s(fd, size) == 0 && _lseeki64(fd, size, SEEK_SET) == size;
}
