// The file layer on POSIX systems.
#include "file_layer.h"

#include "file_fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Carries out the file operations with POSIX calls. Functions that take a FileLayer first ask
// faultHere whether this call must fail, and then report failure the same way as for a real error,
// through their result and errno. Descriptors from the open functions belong to the caller, and
// O_CLOEXEC keeps them out of programs started by exec. Both stat functions share infoFrom for a
// successful result.
static FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    info.exists = true;
    info.isRegular = S_ISREG(st.st_mode);
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.owner = static_cast<long>(st.st_uid);
    info.group = static_cast<long>(st.st_gid);
    return info;
}

int fileOpenRead(FileLayer& files, const char* name) {
    if (faultHere(files, FILE_OPEN)) {
        return -1;
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A read-only open succeeds on a folder, so the type is checked on the open descriptor, which
    // is closed again before failing.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int fileOpenWrite(FileLayer& files, const char* name, bool create) {
    if (faultHere(files, FILE_OPEN)) {
        return -1;
    }
    // O_TRUNC empties an existing file at the open itself, before anything is written. The mode
    // 0666 counts only for a file created here, less the umask.
    int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (create ? O_CREAT : 0);
    return ::open(name, flags, 0666);
}

int fileCreateNew(FileLayer& files, const char* name) {
    if (faultHere(files, FILE_OPEN)) {
        return -1;
    }
    // O_EXCL makes the open fail when the name exists, even as a dangling link.
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

long fileRead(FileLayer& files, int fd, char* buffer, std::size_t size) {
    if (faultHere(files, FILE_READ)) {
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

bool fileWriteAll(FileLayer& files, int fd, const char* data, std::size_t size) {
    // Asked once for the whole text, however many writes the loop needs.
    if (faultHere(files, FILE_WRITE)) {
        return false;
    }
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        // A write may take only part: if 60 of 100 bytes go out, the next round offers the
        // remaining 40.
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool fileSync(FileLayer& files, int fd) {
    if (faultHere(files, FILE_SYNC)) {
        return false;
    }
    // A device or pipe cannot be synced; that is no failure of the write.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

void fileStartWriteback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

bool fileClose(FileLayer& files, int fd) {
    // The descriptor is closed even when the failure is a planned one, so it does not leak.
    if (faultHere(files, FILE_CLOSE)) {
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

bool fileRename(FileLayer& files, const char* from, const char* to) {
    if (faultHere(files, FILE_RENAME)) {
        return false;
    }
    return ::rename(from, to) == 0;
}

void fileRemove(const char* name) {
    ::unlink(name);
}

FileInfo fileInfo(FileLayer& files, const char* name) {
    struct stat st {};
    if (faultHere(files, FILE_STAT) || ::stat(name, &st) != 0) {
        return FileInfo{.error = errno};
    }
    return infoFrom(st);
}

FileInfo fileLinkInfo(FileLayer& files, const char* name) {
    struct stat st {};
    if (faultHere(files, FILE_STAT) || ::lstat(name, &st) != 0) {
        return FileInfo{.error = errno};
    }
    return infoFrom(st);
}

std::string fileLinkTarget(const char* name) {
    char target[4096];
    ssize_t length = ::readlink(name, target, sizeof target);
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is given up as empty.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::string();
    }
    return std::string(target, static_cast<std::size_t>(length));
}

bool fileCopyMode(FileLayer& files, int fd, const FileInfo& info) {
    if (faultHere(files, FILE_STAT)) {
        return false;
    }
    // An owner of -1, the default in FileInfo, means unknown and skips the change.
    if (info.owner >= 0 &&
        ::fchown(fd, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group)) != 0) {
        // Only a privileged user may give a file away; the bits still matter.
    }
    // The bits come after the owner because fchown may clear the set-user-ID and set-group-ID
    // bits.
    return ::fchmod(fd, static_cast<mode_t>(info.mode)) == 0;
}

bool fileSyncFolder(FileLayer& files, const char* folder) {
    if (faultHere(files, FILE_SYNC_FOLDER)) {
        return false;
    }
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // EINVAL means the folder cannot be synced at all, which counts as success.
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

unsigned fileCreationMode() {
    // The umask can only be read by setting it, so the old value is put back at once. A mask of
    // 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}
