// Locks and stamps on Windows: LockFileEx on a byte range far beyond any end
// of file, so that the lock keeps no reader or writer out, and
// GetFileInformationByHandle. A folder cannot be opened as a descriptor
// here, so it cannot be locked.
#include "files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

long long fromParts(DWORD high, DWORD low) {
    return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
}

// A file time counts 100 ns ticks from 1601; stamps count nanoseconds from 1970.
long long nanosecondsSince1970(long long ticks) {
    const long long TICKS_BEFORE_1970 = 116444736000000000LL;
    return (ticks - TICKS_BEFORE_1970) * 100;
}

FileStamp stampOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return FileStamp{};
    }
    FileStamp stamp;
    stamp.known = true;
    stamp.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    GetFileType(handle) == FILE_TYPE_DISK;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode =
        static_cast<unsigned long long>(fromParts(info.nFileIndexHigh, info.nFileIndexLow));
    stamp.size = fromParts(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.modified = nanosecondsSince1970(
        fromParts(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    return stamp;
}

} // namespace

FileStamp fileStampOpen(int fd) {
    return stampOfHandle(handleOf(fd));
}

bool sameFile(const FileStamp& a, const FileStamp& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

int fileOpenFolderForLock(const char*) {
    errno = ENOSYS;
    return -1;
}

LockOutcome fileLock(int fd, bool wait) {
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x7FFFFFFF;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handleOf(fd), flags, 0, 1, 0, &where)) {
        return LockOutcome::Locked;
    }
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockOutcome::Busy
                                                                      : LockOutcome::Unsupported;
}

void fileRelease(int fd) {
    _close(fd);
}

long long fileSeekEnd(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}

bool fileCutBack(int fd, long long size) {
    return _chsize_s(fd, size) == 0 && _lseeki64(fd, size, SEEK_SET) == size;
}
