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
FileResult mayFollow(const FileCalls& files, const Folder& folder, const FileInfo& link) {
    FileInfo here = fileInfoAt(files, folder, ".");
    if (!here.exists()) {
        return here.failure;
    }
    if (isShared(here) && link.owner != fileRunningUser() && link.owner != here.owner) {
        return FileResult{FileCall::Stat, EACCES};
    }
    return FileResult{};
}

// One step: the folder of path opened (relative to the folder of the step
// before), and what its last part is there; a missing last part is not a failure.
FileResult lookAt(const FileCalls& files, const std::string& path, bool first, NamedFile& file) {
    FileResult opened =
        fileOpenFolder(files, first ? nullptr : &file.folder, folderOf(path), file.folder);
    if (!opened.ok()) {
        return opened;
    }
    file.base = baseOf(path);
    if (file.base.empty() || file.base == "." || file.base == "..") {
        return FileResult{FileCall::Open, EISDIR};
    }
    file.info = fileInfoAt(files, file.folder, file.base.c_str());
    if (file.info.exists() || file.info.failure.error == ENOENT) {
        return FileResult{};
    }
    return file.info.failure;
}

// Follows the name's links to what they lead to.
FileResult follow(const FileCalls& files, const char* name, NamedFile& file) {
    std::string path = name;
    for (int hops = 0; hops < 40; hops++) {
        FileResult looked = lookAt(files, path, hops == 0, file);
        if (!looked.ok()) {
            return looked;
        }
        if (!file.info.exists() || !file.info.isLink) {
            file.holder = fileInfoAt(files, file.folder, ".");
            return file.holder.failure;
        }
        FileResult followed = mayFollow(files, file.folder, file.info);
        if (!followed.ok()) {
            return followed;
        }
        const FileResult read = fileLinkTargetAt(files, file.folder, file.base.c_str(), path);
        if (!read.ok()) {
            return read;
        }
    }
    return FileResult{FileCall::Open, ELOOP};
}

} // namespace

bool findNamed(const FileCalls& files, const char* name, NamedFile& file) {
    file.info = FileInfo{};
    file.own = ownDescriptorOf(name);
    FileResult found;
    if (file.own >= 0) {
        file.info = fileInfoOf(files, file.own);
        found = file.info.failure;
    } else {
        found = follow(files, name, file);
    }
    file.found = found.ok();
    file.error = found.error;
    return file.found;
}

bool isFound(const NamedFile& file, const FileInfo& opened) {
    return isSameFile(file.info, opened);
}

FileOpen openFound(const FileCalls& files, const NamedFile& file) {
    if (file.own >= 0) {
        return fileDuplicate(files, file.own);
    }
    if (!file.found || !file.info.exists() || file.info.isDirectory) {
        int error = !file.found ? file.error : file.info.exists() ? EISDIR : ENOENT;
        return FileOpen{-1, FileResult{FileCall::Open, error}};
    }
    OpenAt how = file.info.isRegular ? OpenAt::ReadExisting : OpenAt::ReadWaiting;
    FileOpen opened = fileOpenAt(files, file.folder, file.base.c_str(), how);
    if (opened.fd < 0) {
        return opened;
    }
    FileInfo info = fileInfoOf(files, opened.fd);
    if (!isFound(file, info)) {
        fileClose(files, opened.fd);
        return FileOpen{
            -1, FileResult{FileCall::Stat, info.exists() ? NAME_MOVED : info.failure.error}};
    }
    return opened;
}

FileOpen openNamed(const FileCalls& files, const char* name, NamedFile& file) {
    if (isDeviceName(name)) {
        file.own = -1;
        file.found = false;
        file.info = FileInfo{};
        return fileOpenRead(files, name);
    }
    if (!findNamed(files, name, file)) {
        return FileOpen{-1, FileResult{FileCall::Open, file.error}};
    }
    return openFound(files, file);
}

FileResult stillFound(const FileCalls& files, const NamedFile& file) {
    if (file.own >= 0) {
        return FileResult{};
    }
    FileInfo now = fileInfoAt(files, file.folder, file.base.c_str());
    bool same =
        file.info.exists() ? !now.isLink && isFound(file, now) : now.failure.error == ENOENT;
    if (same) {
        return FileResult{};
    }
    return FileResult{FileCall::Stat,
                      now.exists() || now.failure.error == ENOENT ? NAME_MOVED : now.failure.error};
}

bool inSharedFolder(const NamedFile& file) {
    return isShared(file.holder);
}

FileResult mayWriteFound(const FileCalls& files, const NamedFile& file) {
    const FileInfo& info = file.info;
    if (info.exists() && info.isRegular && isShared(file.holder) &&
        info.owner != fileRunningUser() && info.owner != file.holder.owner) {
        return FileResult{FileCall::Stat, EACCES}; // another user's file in a shared folder
    }
    return fileMayWriteAt(files, file.folder, info.exists() ? file.base.c_str() : "");
}
