// Finding a name once, link by link, and keeping to the file it led to.
#include "files/named_file.h"

#include "files/path_names.h"

namespace {

// A world-writable folder with the sticky bit, where anyone may make names.
bool isShared(const FileInfo& folder) {
    return (folder.mode & 01000) != 0 && (folder.mode & 0002) != 0;
}

// A link in a world-writable sticky folder is another user's trap unless the
// running user or the folder's owner made it.
bool mayFollow(const FileCalls& files, const Folder& folder, const FileInfo& link) {
    FileInfo here = fileInfoAt(files, folder, ".");
    if (!here.exists) {
        errno = here.error;
        return false;
    }
    if (isShared(here) && link.owner != fileRunningUser() && link.owner != here.owner) {
        errno = EACCES;
        return false;
    }
    return true;
}

// One step: the folder of path opened (relative to the folder of the step
// before), and what its last part is there. False with errno on failure.
bool lookAt(const FileCalls& files, const std::string& path, bool first, NamedFile& file) {
    if (!fileOpenFolder(files, first ? nullptr : &file.folder, folderOf(path), file.folder)) {
        return false;
    }
    file.base = baseOf(path);
    if (file.base.empty() || file.base == "." || file.base == "..") {
        errno = EISDIR;
        return false;
    }
    file.info = fileInfoAt(files, file.folder, file.base.c_str());
    errno = file.info.exists ? 0 : file.info.error;
    return file.info.exists || errno == ENOENT;
}

// Follows the name's links to what they lead to.
bool follow(const FileCalls& files, const char* name, NamedFile& file) {
    std::string path = name;
    for (int hops = 0; hops < 40; hops++) {
        if (!lookAt(files, path, hops == 0, file)) {
            return false;
        }
        if (!file.info.exists || !file.info.isLink) {
            file.holder = fileInfoAt(files, file.folder, ".");
            errno = file.holder.exists ? 0 : file.holder.error;
            return file.holder.exists;
        }
        if (!mayFollow(files, file.folder, file.info)) {
            return false;
        }
        path = fileLinkTargetAt(files, file.folder, file.base.c_str());
        if (path.empty()) {
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

} // namespace

bool findNamed(const FileCalls& files, const char* name, NamedFile& file) {
    file.info = FileInfo{};
    file.own = ownDescriptorOf(name);
    if (file.own >= 0) {
        file.info = fileInfoOf(files, file.own);
        errno = file.info.exists ? 0 : file.info.error;
    }
    file.found = file.own >= 0 ? file.info.exists : follow(files, name, file);
    file.error = file.found ? 0 : errno;
    return file.found;
}

bool isFound(const NamedFile& file, const FileInfo& opened) {
    return isSameFile(file.info, opened);
}

int openFound(const FileCalls& files, const NamedFile& file) {
    if (file.own >= 0) {
        return fileDuplicate(files, file.own);
    }
    if (!file.found || !file.info.exists || file.info.isDirectory) {
        errno = !file.found ? file.error : file.info.exists ? EISDIR : ENOENT;
        return -1;
    }
    OpenAt how = file.info.isRegular ? OpenAt::ReadExisting : OpenAt::ReadWaiting;
    int fd = fileOpenAt(files, file.folder, file.base.c_str(), how);
    if (fd < 0) {
        return -1;
    }
    FileInfo opened = fileInfoOf(files, fd);
    if (!isFound(file, opened)) {
        fileClose(files, fd);
        errno = opened.exists ? NAME_MOVED : opened.error;
        return -1;
    }
    return fd;
}

int openNamed(const FileCalls& files, const char* name, NamedFile& file) {
    if (isDeviceName(name)) {
        file.own = -1;
        file.found = false;
        file.info = FileInfo{};
        return fileOpenRead(files, name);
    }
    return findNamed(files, name, file) ? openFound(files, file) : -1;
}

FileResult stillFound(const FileCalls& files, const NamedFile& file) {
    if (file.own >= 0) {
        return FileResult{};
    }
    FileInfo now = fileInfoAt(files, file.folder, file.base.c_str());
    bool same =
        file.info.exists ? !now.isLink && isFound(file, now) : !now.exists && now.error == ENOENT;
    if (same) {
        return FileResult{};
    }
    return FileResult{FileCall::Stat, now.exists || now.error == ENOENT ? NAME_MOVED : now.error};
}

FileResult mayWriteFound(const FileCalls& files, const NamedFile& file) {
    const FileInfo& info = file.info;
    if (info.exists && info.isRegular && isShared(file.holder) && info.owner != fileRunningUser() &&
        info.owner != file.holder.owner) {
        return FileResult{FileCall::Stat, EACCES}; // another user's file in a shared folder
    }
    return fileMayWriteAt(files, file.folder, info.exists ? file.base.c_str() : "");
}
