// Carrying a file's attributes over to the new file that replaces it.
//
// Order matters: a change of owner clears set-id bits and file capabilities,
// so the owner and group come first, then the extended attributes, then the
// full mode. Each system call is a counted CALL_ATTRIBUTES call of the fault
// plan. The result is checked with fstat, because a set-group-id bit may be
// dropped quietly for a user outside the group.
#include "files/file_layer.h"

#include "files/file_fault.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The names of the file's extended attributes; false with errno on failure.
// A file system without extended attributes has none.
bool attributeNames(FileLayer& files, int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list;
    for (;;) {
        if (faultHere(files, CALL_ATTRIBUTES)) {
            return false;
        }
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) {
            return size == 0 || errno == ENOTSUP; // none, or none can be had
        }
        list.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(fd, list.data(), list.size());
        if (size >= 0) {
            list.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    for (std::size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
        names.emplace_back(list.c_str() + at);
    }
    return true;
}

bool attributeValue(FileLayer& files, int fd, const std::string& name, std::string& value) {
    for (;;) {
        if (faultHere(files, CALL_ATTRIBUTES)) {
            return false;
        }
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

bool copyOwner(FileLayer& files, const struct stat& old, int newFd) {
    if (faultHere(files, CALL_ATTRIBUTES)) {
        return false;
    }
    if (::fchown(newFd, old.st_uid, old.st_gid) != 0) {
        // Who may not give a file away may still give it one of their
        // groups; whether that took is read back below.
        [[maybe_unused]] const int groupGiven = ::fchown(newFd, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    if (::fstat(newFd, &now) != 0) {
        return false;
    }
    errno = EPERM;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// Removes what the new file inherited and the old one lacks (a folder's
// default access list), then sets every attribute of the old one.
bool copyAttributes(FileLayer& files, int oldFd, int newFd) {
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    if (!attributeNames(files, oldFd, oldNames) || !attributeNames(files, newFd, newNames)) {
        return false;
    }
    for (const std::string& name : newNames) {
        bool inherited = std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end();
        if (inherited &&
            (faultHere(files, CALL_ATTRIBUTES) || ::fremovexattr(newFd, name.c_str()) != 0)) {
            return false;
        }
    }
    std::string value;
    for (const std::string& name : oldNames) {
        if (!attributeValue(files, oldFd, name, value) || faultHere(files, CALL_ATTRIBUTES) ||
            ::fsetxattr(newFd, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

bool copyMode(FileLayer& files, const struct stat& old, int newFd) {
    if (faultHere(files, CALL_ATTRIBUTES) || ::fchmod(newFd, old.st_mode & 07777) != 0) {
        return false;
    }
    struct stat now {};
    if (::fstat(newFd, &now) != 0) {
        return false;
    }
    errno = EPERM;
    return (now.st_mode & 07777) == (old.st_mode & 07777);
}

} // namespace

bool fileCarryOver(FileLayer& files, int oldFd, int newFd) {
    struct stat old {};
    if (::fstat(oldFd, &old) != 0) {
        return false;
    }
    return copyOwner(files, old, newFd) && copyAttributes(files, oldFd, newFd) &&
           copyMode(files, old, newFd);
}

// The access list goes first: a change of mode on a file that has one sets
// its mask, which would let a named user of the folder's default list in.
bool fileSetNewMode(FileLayer& files, int fd, unsigned mode) {
    if (faultHere(files, CALL_ATTRIBUTES) || (::fremovexattr(fd, "system.posix_acl_access") != 0 &&
                                              errno != ENODATA && errno != ENOTSUP)) {
        return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t bits = static_cast<mode_t>(mode & 0777u & ~static_cast<unsigned>(mask));
    return !faultHere(files, CALL_ATTRIBUTES) && ::fchmod(fd, bits) == 0;
}
