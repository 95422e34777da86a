// Locks on Windows: LockFileEx on a byte range far beyond any end of file, so
// that the lock keeps no reader or writer out. A folder cannot be opened as a
// descriptor here, so it cannot be locked.
#include "files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int fileOpenFolderForLock(const char*) {
    errno = ENOSYS;
    return -1;
}

LockOutcome fileLock(int fd, bool wait) {
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x7FFFFFFF;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (LockFileEx(handle, flags, 0, 1, 0, &where)) {
        return LockOutcome::Locked;
    }
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockOutcome::Busy
                                                                      : LockOutcome::Unsupported;
}

void fileRelease(int fd) {
    _close(fd);
}
