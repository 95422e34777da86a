// The file layer on POSIX systems.
//
// Names inside a Folder go through the *at calls on its descriptor. A new
// file is created with O_EXCL and O_NOFOLLOW, so neither an existing file nor
// a planted link is ever opened in its place. Extended attributes are copied
// by descriptor, which carries access lists (system.posix_acl_access) and
// security labels (security.*) along with the user's own. Each call that
// changes a file or a folder is noted in the layer's record, if it has one.
#include "files/file_layer.h"

#include "files/file_fault.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

// Carries out file operations through POSIX calls and reports failure through the return value
// plus errno, or through the error field of a FileInfo. An operation that can be made to fail on
// plan asks faultHere first, so one call of the operation counts once however many system calls it
// takes. Changes that succeeded then go to noteChange, which adds them to the layer's record in
// the order they happened. Callers own the descriptors they get back, while a Folder closes its
// own.
static FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    info.exists = true;
    info.isRegular = S_ISREG(st.st_mode);
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
    // becomes 0644.
    info.mode = st.st_mode & 07777;
    info.owner = static_cast<long>(st.st_uid);
    info.group = static_cast<long>(st.st_gid);
    info.links = static_cast<long>(st.st_nlink);
    info.device = static_cast<unsigned long long>(st.st_dev);
    info.inode = static_cast<unsigned long long>(st.st_ino);
    return info;
}

int fileOpenRead(FileLayer& files, const char* name) {
    if (faultHere(files, CALL_OPEN)) {
        return -1;
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A read-only open of a folder succeeds on POSIX, so the type is checked afterwards, on the
    // descriptor rather than the name, which could meanwhile point elsewhere.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int fileOpenWrite(FileLayer& files, const char* name, bool create) {
    if (faultHere(files, CALL_OPEN)) {
        return -1;
    }
    int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(name, flags, 0666);
    if (fd >= 0) {
        // O_TRUNC has emptied the file by now, so this is noted before anything is written. The
        // folder stays empty because the name is not relative to a Folder.
        noteChange(files, FileChange::Emptied, fd, {}, name);
    }
    return fd;
}

int fileDuplicate(FileLayer& files, int fd) {
    if (faultHere(files, CALL_OPEN)) {
        return -1;
    }
    // The lowest number allowed is 3, so the copy never lands on standard input, output or error,
    // even when one of those is closed.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

long fileRead(FileLayer& files, int fd, char* buffer, std::size_t size) {
    if (faultHere(files, CALL_READ)) {
        return -1;
    }
    ssize_t got;
    // Only an interrupted read is repeated. A short count goes back as it is, so a caller that
    // needs more must read again until it gets 0.
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

bool fileRewind(FileLayer& files, int fd) {
    if (faultHere(files, CALL_READ)) {
        return false;
    }
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool fileWriteAll(FileLayer& files, int fd, const char* data, std::size_t size) {
    if (faultHere(files, CALL_WRITE)) {
        return false;
    }
    // Taken before the loop, which moves data and size along; the record needs the full text.
    const std::string_view whole(data, size);
    // A write may take only part of the data: if 4 of 10 bytes go out, the next round starts at
    // byte 4 with 6 left. When a later round fails, the earlier bytes stay in the file but nothing
    // is noted. A size of 0 succeeds without a write.
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    noteChange(files, FileChange::Written, fd, {}, {}, whole);
    return true;
}

bool fileSync(FileLayer& files, int fd) {
    if (faultHere(files, CALL_SYNC)) {
        return false;
    }
    bool synced = ::fsync(fd) == 0;
    if (synced) {
        noteChange(files, FileChange::Synced, fd, {}, {});
    }
    // A device or pipe cannot be synced; that is no failure of the write.
    return synced || errno == EINVAL || errno == ENOTSUP;
}

bool fileTruncate(FileLayer& files, int fd) {
    if (faultHere(files, CALL_WRITE)) {
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        return false;
    }
    // Truncating does not move the descriptor's position; a caller that wants to write from the
    // start must also rewind.
    noteChange(files, FileChange::Emptied, fd, {}, {});
    return true;
}

void fileStartWriteback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

// A planned failure still closes the descriptor, so none leaks. A failed close is not repeated,
// since the number may already belong to another file.
bool fileClose(FileLayer& files, int fd) {
    if (faultHere(files, CALL_CLOSE)) {
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

FileInfo fileInfoOf(FileLayer& files, int fd) {
    struct stat st {};
    // With a planned failure the fstat is skipped, so errno still holds the planned error when it
    // is copied into the result.
    if (faultHere(files, CALL_STAT) || ::fstat(fd, &st) != 0) {
        return FileInfo{.error = errno};
    }
    return infoFrom(st);
}

long fileRunningUser() {
    return static_cast<long>(::geteuid());
}

bool fileRandom(FileLayer& files, void* buffer, std::size_t size) {
    if (faultHere(files, CALL_RANDOM)) {
        return false;
    }
    char* at = static_cast<char*>(buffer);
    // getrandom may deliver fewer bytes than asked for, so the loop goes on until the buffer is
    // full. On failure the buffer may be partly filled and must not be used.
    while (size > 0) {
        ssize_t got = ::getrandom(at, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void noteChange(FileLayer& files, FileChange change, int fd, std::string_view folder,
                std::string_view name, std::string_view text) {
    if (files.record == nullptr) {
        return;
    }
    // The calls below may change errno, and callers still report or test it after noting a change.
    const int error = errno;
    FileEvent event{change, std::string(folder), std::string(name), std::string(text)};
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        event.inode = static_cast<unsigned long long>(st.st_ino);
        // The position is already past the text just written, so its length is taken off: 10 bytes
        // ending at position 30 were written at 20. Without text this is simply the current
        // position.
        event.at =
            static_cast<long long>(::lseek(fd, 0, SEEK_CUR)) - static_cast<long long>(text.size());
    }
    files.record->push_back(std::move(event));
    errno = error;
}

Folder::~Folder() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool fileOpenFolder(FileLayer& files, const Folder* from, const std::string& path, Folder& folder) {
    if (faultHere(files, CALL_OPEN)) {
        return false;
    }
    // An absolute path makes openat ignore the base.
    int base = from != nullptr ? from->fd : AT_FDCWD;
    int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The old descriptor is closed only after the new open succeeded. A failure thus leaves the
    // folder as it was, and from may be the same object as folder.
    if (folder.fd >= 0) {
        ::close(folder.fd);
    }
    folder.fd = fd;
    folder.path = path;
    return true;
}

FileInfo fileInfoAt(FileLayer& files, const Folder& folder, const char* name) {
    struct stat st {};
    if (faultHere(files, CALL_STAT) || ::fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return FileInfo{.error = errno};
    }
    return infoFrom(st);
}

std::string fileLinkTargetAt(FileLayer& files, const Folder& folder, const char* name) {
    if (faultHere(files, CALL_STAT)) {
        return std::string();
    }
    char target[4096];
    ssize_t length = ::readlinkat(folder.fd, name, target, sizeof target);
    // readlinkat cuts a long target without an error, so a completely filled buffer counts as too
    // long: 4095 bytes pass, 4096 do not.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return std::string();
    }
    return std::string(target, static_cast<std::size_t>(length));
}

bool fileMayWriteAt(FileLayer& files, const Folder& folder, const char* name) {
    if (faultHere(files, CALL_STAT)) {
        return false;
    }
    // The effective user's rights, as opening would check them; the folder
    // needs search rights too for a new name in it.
    if (*name == '\0') {
        return ::faccessat(folder.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    }
    return ::faccessat(folder.fd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

int fileOpenAt(FileLayer& files, const Folder& folder, const char* name, OpenAt how) {
    if (faultHere(files, CALL_OPEN)) {
        return -1;
    }
    int flags = O_CLOEXEC;
    // O_NONBLOCK keeps the open from hanging on a pipe with no other end; ReadWaiting and
    // WriteDevice leave it out, so their opens, reads and writes may wait. With O_NOFOLLOW a link
    // as the final name makes the open fail.
    switch (how) {
    case OpenAt::ReadExisting:
        flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
        break;
    case OpenAt::ReadWaiting:
        flags |= O_RDONLY | O_NOFOLLOW;
        break;
    case OpenAt::ReadWriteExisting:
        flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK;
        break;
    case OpenAt::WriteExisting:
        flags |= O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
        break;
    case OpenAt::WriteDevice:
        flags |= O_WRONLY | O_NOFOLLOW;
        break;
    case OpenAt::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // The mode counts only for CreateNew: the new file starts closed to group and others, whatever
    // the umask.
    int fd = ::openat(folder.fd, name, flags, 0600);
    if (fd >= 0 && how == OpenAt::CreateNew) {
        noteChange(files, FileChange::Created, fd, folder.path, name);
    }
    return fd;
}

bool fileRenameAt(FileLayer& files, const Folder& folder, const char* from, const char* to) {
    if (faultHere(files, CALL_RENAME)) {
        return false;
    }
    bool renamed = ::renameat(folder.fd, from, folder.fd, to) == 0;
    if (renamed) {
        // The old name is noted as the name and the new one as the text; with no descriptor, no
        // inode or position is looked up.
        noteChange(files, FileChange::Renamed, -1, folder.path, from, to);
    }
    return renamed;
}

bool fileRemoveAt(FileLayer& files, const Folder& folder, const char* name) {
    if (faultHere(files, CALL_REMOVE)) {
        return false;
    }
    // Flag 0 removes files and links but not a folder.
    bool removed = ::unlinkat(folder.fd, name, 0) == 0;
    if (removed) {
        noteChange(files, FileChange::Removed, -1, folder.path, name);
    }
    return removed;
}

bool fileSyncFolder(FileLayer& files, const Folder& folder) {
    // After a planned failure the fsync is skipped and the planned errno is judged below like a
    // real one: EINVAL still gives true, EIO gives false. Only a sync that really happened is
    // noted.
    bool synced = !faultHere(files, CALL_SYNC_FOLDER) && ::fsync(folder.fd) == 0;
    if (synced) {
        noteChange(files, FileChange::FolderSynced, -1, folder.path, {});
    }
    return synced || cannotSyncFolders(errno);
}
