// Carrying a file's attributes over to the new file that replaces it.
//
// Order matters: a change of owner clears set-id bits and file capabilities,
// so the owner and group come first, then the extended attributes, then the
// full mode. The result is checked by looking at the file again, because a
// set-group-id bit may be dropped quietly for a user outside the group.
#include "files/file_layer.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// The names of the file's extended attributes; false with errno on failure.
// A file system without extended attributes has none.
bool attributeNames(const FileCalls& files, int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list;
    for (;;) {
        long size = files.listAttributes(files.context, fd, nullptr, 0);
        if (size <= 0) {
            return size == 0 || errno == ENOTSUP; // none, or the file system keeps none
        }
        list.resize(static_cast<std::size_t>(size));
        size = files.listAttributes(files.context, fd, list.data(), list.size());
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

bool attributeValue(const FileCalls& files, int fd, const std::string& name, std::string& value) {
    for (;;) {
        long size = files.getAttribute(files.context, fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        size = files.getAttribute(files.context, fd, name.c_str(), value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

bool copyOwner(const FileCalls& files, const FileInfo& old, int newFd) {
    if (files.changeOwner(files.context, newFd, old.owner, old.group) != 0) {
        // Who may not give a file away may still give it one of their
        // groups; whether that took is read back below.
        [[maybe_unused]] const int groupGiven =
            files.changeOwner(files.context, newFd, -1, old.group);
    }
    FileInfo now = fileInfoOf(files, newFd);
    if (!now.exists()) {
        errno = now.failure.error;
        return false;
    }
    errno = EPERM;
    return now.owner == old.owner && now.group == old.group;
}

// Removes what the new file inherited and the old one lacks (a folder's
// default access list), then sets every attribute of the old one.
bool copyAttributes(const FileCalls& files, int oldFd, int newFd) {
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    if (!attributeNames(files, oldFd, oldNames) || !attributeNames(files, newFd, newNames)) {
        return false;
    }
    for (const std::string& name : newNames) {
        bool inherited = std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end();
        if (inherited && files.removeAttribute(files.context, newFd, name.c_str()) != 0) {
            return false;
        }
    }
    std::string value;
    for (const std::string& name : oldNames) {
        if (!attributeValue(files, oldFd, name, value) ||
            files.setAttribute(files.context, newFd, name.c_str(), value.data(), value.size()) !=
                0) {
            return false;
        }
    }
    return true;
}

bool copyMode(const FileCalls& files, const FileInfo& old, int newFd) {
    if (files.changeMode(files.context, newFd, old.mode) != 0) {
        return false;
    }
    FileInfo now = fileInfoOf(files, newFd);
    if (!now.exists()) {
        errno = now.failure.error;
        return false;
    }
    errno = EPERM;
    return now.mode == old.mode;
}

} // namespace

FileResult fileCarryOver(const FileCalls& files, int oldFd, int newFd) {
    FileInfo old = fileInfoOf(files, oldFd);
    if (!old.exists()) {
        return old.failure;
    }
    return resultOf(copyOwner(files, old, newFd) && copyAttributes(files, oldFd, newFd) &&
                        copyMode(files, old, newFd),
                    FileCall::Attributes);
}

// The access list goes first: a change of mode on a file that has one sets
// its mask, which would let a named user of the folder's default list in.
FileResult fileSetNewMode(const FileCalls& files, int fd, unsigned mode) {
    if (files.removeAttribute(files.context, fd, "system.posix_acl_access") != 0 &&
        errno != ENODATA && errno != ENOTSUP) {
        return failedCall(FileCall::Attributes);
    }
    unsigned bits = mode & 0777u & ~files.newFileMask(files.context);
    return resultOf(files.changeMode(files.context, fd, bits) == 0, FileCall::Attributes);
}
