// The system's file calls on POSIX systems (SYSTEM_FILE_CALLS).
//
// Names inside a Folder go through the *at calls on its descriptor. A new
// file is created with O_EXCL and O_NOFOLLOW, so neither an existing file nor
// a planted link is ever opened in its place. Extended attributes are read
// and set by descriptor, which carries access lists
// (system.posix_acl_access) and security labels (security.*) along with the
// user's own.
#include "files/file_calls.h"
#include "files/file_layer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

namespace {

// Turns the system's stat record into a FileInfo for both infoOf, which looks at an open
// descriptor, and infoAt, which looks at a name.
FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    // A fresh FileInfo starts out failed with ENOENT, so the failure has to be cleared before
    // exists() can be true.
    info.failure = FileResult{};
    info.isRegular = S_ISREG(st.st_mode);
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    // Drops the file type and keeps the set-id and sticky bits with the permissions: 0100644
    // becomes 0644. copyMode hands this value to fchmod and compares it on reading back.
    info.mode = st.st_mode & 07777;
    info.owner = static_cast<long>(st.st_uid);
    info.group = static_cast<long>(st.st_gid);
    info.links = static_cast<long>(st.st_nlink);
    info.device = static_cast<unsigned long long>(st.st_dev);
    info.inode = static_cast<unsigned long long>(st.st_ino);
    info.size = static_cast<long long>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    info.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    info.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return info;
}

int openRead(void*, const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The system opens a folder for reading without complaint, so the type is checked on the
    // descriptor itself, which cannot change between check and use.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int openWrite(void*, const char* name, bool create) {
    int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (create ? O_CREAT : 0);
    // The umask takes its bits off 0666, and only when the file is made; an existing file keeps
    // its mode.
    return ::open(name, flags, 0666);
}

int duplicate(void*, int fd) {
    // The copy gets the lowest free number from 3 up, so it never lands on a standard stream, even
    // when one of those is closed.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

long read(void*, int fd, char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

bool rewind(void*, int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool writeAll(void*, int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // Nothing written of a regular file means no room for it.
            errno = put == 0 ? ENOSPC : errno;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool sync(void*, int fd) {
    return ::fsync(fd) == 0;
}

bool syncData(void*, int fd) {
    return ::fdatasync(fd) == 0;
}

bool truncate(void*, int fd) {
    return ::ftruncate(fd, 0) == 0;
}

long long seekEnd(void*, int fd) {
    return static_cast<long long>(::lseek(fd, 0, SEEK_END));
}

bool cutBack(void*, int fd, long long size) {
    // ftruncate leaves the position alone. Cut from 130 to 100 bytes without the seek, the next
    // write would land at 130 and leave 30 zero bytes before it.
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
           ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}

bool close(void*, int fd) {
    return ::close(fd) == 0;
}

// A replaced file of this size or more is freed by a process of its own.
constexpr off_t FREED_APART_FROM = 8 << 20;

// In the process that frees the file: every other descriptor is closed (so
// that no reader of the run's output waits for this one), then it waits
// until the run has let the file go, and lets it go last.
[[noreturn]] void freeApart(int fd, int gate) {
    const int highest = std::max(fd, gate);
    for (int other = 0; other < 3 || other <= highest; other++) {
        if (other != fd && other != gate) {
            ::close(other);
        }
    }
    ::close_range(static_cast<unsigned>(highest) + 1, ~0u, 0);
    char byte;
    while (::read(gate, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
    ::_exit(0);
}

// The process that frees the file is a child of a child that ends at once,
// so that the run is left with no process to wait for.
bool closeReplaced(void*, int fd) {
    struct stat st {};
    int gate[2];
    if (::fstat(fd, &st) != 0 || st.st_nlink != 0 || st.st_size < FREED_APART_FROM ||
        ::pipe2(gate, O_CLOEXEC) != 0) {
        return ::close(fd) == 0;
    }
    const pid_t helper = ::fork();
    if (helper == 0) {
        if (::fork() == 0) {
            freeApart(fd, gate[0]);
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    const bool closed = ::close(fd) == 0;
    ::close(gate[1]);
    while (helper > 0 && ::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    return closed;
}

FileInfo infoOf(void*, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return FileInfo{.failure = failedCall(FileCall::Stat)};
    }
    return infoFrom(st);
}

bool random(void*, void* buffer, std::size_t size) {
    char* at = static_cast<char*>(buffer);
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

// The path of a folder reached from one of a known path.
std::string joinedPath(const Folder* from, const std::string& path) {
    if (from == nullptr || path.starts_with('/') || from->path == ".") {
        return path;
    }
    return from->path == "/" ? "/" + path : from->path + "/" + path;
}

bool openFolder(void*, const Folder* from, const std::string& path, Folder& folder) {
    std::string reached = joinedPath(from, path); // before the open: it may throw
    int base = from != nullptr ? from->fd : AT_FDCWD;
    int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (folder.fd >= 0) {
        ::close(folder.fd);
    }
    folder.fd = fd;
    folder.path = std::move(reached);
    return true;
}

FileInfo infoAt(void*, const Folder& folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return FileInfo{.failure = failedCall(FileCall::Stat)};
    }
    return infoFrom(st);
}

// The target of the link that at and name show; empty with errno when there is none.
std::string readTarget(int at, const char* name) {
    char target[4096];
    ssize_t length = ::readlinkat(at, name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return std::string();
    }
    return std::string(target, static_cast<std::size_t>(length));
}

// Where the system can open a link itself (O_PATH), the link looked at and
// the link read are one; elsewhere it is looked at just before it is read.
std::string linkTargetAt(void*, const Folder& folder, const char* name, FileInfo& link) {
#ifdef O_PATH
    const int fd = ::openat(folder.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    struct stat st {};
    std::string target;
    if (::fstat(fd, &st) != 0) {
        link = FileInfo{.failure = failedCall(FileCall::Stat)};
    } else {
        link = infoFrom(st);
        target = link.isLink ? readTarget(fd, "") : std::string();
        errno = link.isLink ? errno : EINVAL;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return target;
#else
    struct stat st {};
    if (::fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::string();
    }
    link = infoFrom(st);
    return readTarget(folder.fd, name);
#endif
}

// The effective user's rights, as opening would check them; the folder
// needs search rights too for a new name in it.
bool mayWriteAt(void*, const Folder& folder, const char* name) {
    // An empty name asks about the folder itself.
    if (*name == '\0') {
        return ::faccessat(folder.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    }
    return ::faccessat(folder.fd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

int openFlags(OpenAt how) {
    switch (how) {
    case OpenAt::ReadExisting:
        return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenAt::ReadWaiting:
        return O_RDONLY | O_NOFOLLOW;
    case OpenAt::ReadWriteExisting:
        return O_RDWR | O_NOFOLLOW | O_NONBLOCK;
    case OpenAt::WriteExisting:
        return O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenAt::WriteDevice:
        return O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenAt::LockBeside:
        return O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
    case OpenAt::CreateNew:
        break;
    }
    return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
}

// A device or FIFO is opened without waiting for a reader, then written
// as any other: each write waits until it is taken.
int openAt(void*, const Folder& folder, const char* name, OpenAt how) {
    const int fd = ::openat(folder.fd, name, openFlags(how) | O_CLOEXEC, 0600);
    if (fd < 0 || how != OpenAt::WriteDevice) {
        return fd;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool renameAt(void*, const Folder& folder, const char* from, const char* to) {
    // Replaces an existing file in one step, so the name always leads to the old file or the new;
    // syncFolder is what makes the change durable.
    return ::renameat(folder.fd, from, folder.fd, to) == 0;
}

bool removeAt(void*, const Folder& folder, const char* name) {
    return ::unlinkat(folder.fd, name, 0) == 0;
}

bool syncFolder(void*, const Folder& folder) {
    return ::fsync(folder.fd) == 0;
}

// A descriptor closed however the reading through it ends (a lack of memory
// included).
struct ListingDescriptor {
    int fd;
    explicit ListingDescriptor(int opened) : fd(opened) {}
    ListingDescriptor(const ListingDescriptor&) = delete;
    ListingDescriptor& operator=(const ListingDescriptor&) = delete;
    ~ListingDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Read through a descriptor of its own, so the folder's stays where it is,
// block by block straight from the system: a listing stream of the C library
// would first take 32 KiB of the heap and three more calls, for a folder
// that mostly holds a handful of names.
bool namesAt(void*, const Folder& folder, const char* prefix, std::vector<std::string>& names) {
    names.clear();
    const ListingDescriptor listing{::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (listing.fd < 0) {
        return false;
    }
    const std::size_t length = std::strlen(prefix);
    alignas(struct dirent64) char block[8192];
    for (;;) {
        const ssize_t got = ::getdents64(listing.fd, block, sizeof block);
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            if (std::strncmp(entry->d_name, prefix, length) == 0) {
                names.emplace_back(entry->d_name);
            }
            at += entry->d_reclen;
        }
    }
}

// A whole-file flock, which a folder takes too.
bool lock(void*, int fd, bool wait) {
    const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    int done;
    do {
        done = ::flock(fd, operation);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

void release(void*, int fd) {
    ::close(fd);
}

void startWriteback(void*, int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

long runningUser(void*) {
    return static_cast<long>(::geteuid());
}

int changeOwner(void*, int fd, long owner, long group) {
    // An owner of -1 converts to the value fchown takes as "leave unchanged"; copyOwner relies on
    // this to give the group alone.
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}

int changeMode(void*, int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode));
}

long listAttributes(void*, int fd, char* list, std::size_t size) {
    // With size 0 this only reports the length needed; a list that has grown by the second call
    // fails with ERANGE, on which attributeNames starts again.
    return static_cast<long>(::flistxattr(fd, list, size));
}

long getAttribute(void*, int fd, const char* name, void* value, std::size_t size) {
    return static_cast<long>(::fgetxattr(fd, name, value, size));
}

int setAttribute(void*, int fd, const char* name, const void* value, std::size_t size) {
    // Flag 0 creates or replaces, which copyAttributes needs when the new file already has an
    // attribute of that name.
    return ::fsetxattr(fd, name, value, size, 0);
}

int removeAttribute(void*, int fd, const char* name) {
    return ::fremovexattr(fd, name);
}

// Read by setting it and setting it back: the system has no call that only reads it.
unsigned newFileMask(void*) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

long processId(void*) {
    return static_cast<long>(::getpid());
}

long parentProcess(void*) {
    return static_cast<long>(::getppid());
}

} // namespace

// Each entry is the function of its name above, a true or false made the
// entry's FileResult (SystemEntry).
const FileCalls SYSTEM_FILE_CALLS = {.context = nullptr, VT_FILE_CALLS(VT_SYSTEM_FILE_CALL)};

bool fileStaysOpenThroughRename() {
    return true;
}

bool fileOthersMayWrite(const FileInfo& folder) {
    return (folder.mode & (S_IWGRP | S_IWOTH)) != 0;
}

Folder::~Folder() {
    // 0 is a valid descriptor; only a negative one means nothing is open.
    if (fd >= 0) {
        ::close(fd);
    }
}
