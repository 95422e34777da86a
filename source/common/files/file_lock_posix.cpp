// Locks and stamps on POSIX systems: flock, fstat.
#include "files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static FileStamp stampFrom(const struct stat& st) {
    FileStamp stamp;
    stamp.known = true;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.folder = S_ISDIR(st.st_mode);
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<long long>(st.st_size);
    stamp.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    stamp.mode = static_cast<unsigned>(st.st_mode & 07777);
    return stamp;
}

FileStamp fileStampOpen(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? stampFrom(st) : FileStamp{};
}

bool sameFile(const FileStamp& a, const FileStamp& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

int fileOpenFolderForLock(const char* name) {
    return ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

LockOutcome fileLock(int fd, bool wait) {
    int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    while (::flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK) {
            return LockOutcome::Busy;
        }
        if (errno != EINTR) {
            return LockOutcome::Unsupported;
        }
    }
    return LockOutcome::Locked;
}

void fileRelease(int fd) {
    ::close(fd);
}

long long fileSeekEnd(int fd) {
    return static_cast<long long>(::lseek(fd, 0, SEEK_END));
}

bool fileCutBack(int fd, long long size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
           ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}
