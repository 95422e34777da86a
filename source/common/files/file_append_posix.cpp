// The end of an open file and cutting it back on POSIX systems: lseek, ftruncate.
#include "files/file_append.h"

#include <unistd.h>

long long fileSeekEnd(int fd) {
    return static_cast<long long>(::lseek(fd, 0, SEEK_END));
}

bool fileCutBack(int fd, long long size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
           ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}
