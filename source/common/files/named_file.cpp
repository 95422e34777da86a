// Finding a name once, one part at a time, and keeping to the file it led to.
#include "files/named_file.h"

#include "files/path_names.h"

namespace {

// As many links as a lookup follows before it takes the name for a loop.
constexpr int MOST_LINKS = 40;

// A link in a shared folder is another user's trap unless the running user
// or the folder's owner made it.
FileResult mayFollow(const FileCalls& files, const Folder& folder, const FileInfo& link) {
    FileInfo here = fileInfoAt(files, folder, ".");
    if (!here.exists()) {
        return here.failure;
    }
    if (isSharedFolder(here) && link.owner != fileRunningUser(files) && link.owner != here.owner) {
        return FileResult{FileCall::Stat, EACCES};
    }
    return FileResult{};
}

// What is left of the name to walk from file.folder, and how many links the
// walk has followed; done once the last part is found.
struct Walk {
    std::string rest;
    int links = 0;
    bool done = false;
};

// Starts the walk of path (the name, or a link's target from the root).
FileResult startWalk(const FileCalls& files, const std::string& path, NamedFile& file, Walk& walk) {
    std::string start;
    splitWalk(path, start, walk.rest);
    return fileOpenFolder(files, nullptr, start, file.folder);
}

// Follows the link of that name in file.folder, if it may be followed: its
// target takes its place in what is left to walk (of a folder part, with the
// separator after it).
FileResult followLink(const FileCalls& files, const std::string& name, bool folderPart,
                      NamedFile& file, Walk& walk) {
    if (++walk.links > MOST_LINKS) {
        return FileResult{FileCall::Open, ELOOP};
    }
    std::string target;
    FileInfo link;
    FileResult read = fileLinkTargetAt(files, file.folder, name.c_str(), target, link);
    if (read.ok()) {
        read = mayFollow(files, file.folder, link);
    }
    if (!read.ok()) {
        return read;
    }
    if (folderPart) {
        target += PATH_SEPARATORS[0];
        target += walk.rest;
    }
    if (isAbsolutePath(target)) {
        return startWalk(files, target, file, walk);
    }
    walk.rest = std::move(target);
    return FileResult{};
}

// Goes into the folder part: a folder is opened as it is, never through a
// link; a link is followed as any other.
FileResult enterFolder(const FileCalls& files, const std::string& part, NamedFile& file,
                       Walk& walk) {
    const FileResult opened = fileOpenFolder(files, &file.folder, part, file.folder);
    if (opened.ok()) {
        return opened;
    }
    const FileInfo info = fileInfoAt(files, file.folder, part.c_str());
    return info.exists() && info.isLink ? followLink(files, part, true, file, walk) : opened;
}

// The last part: what it is in its folder (a link is followed; a missing
// file is not a failure), and what that folder is.
FileResult lookAtLast(const FileCalls& files, NamedFile& file, Walk& walk) {
    file.base = std::move(walk.rest);
    walk.rest.clear();
    if (file.base.empty() || file.base == "." || file.base == "..") {
        return FileResult{FileCall::Open, EISDIR};
    }
    file.info = fileInfoAt(files, file.folder, file.base.c_str());
    if (file.info.exists() && file.info.isLink) {
        return followLink(files, file.base, false, file, walk);
    }
    if (!file.info.exists() && file.info.failure.error != ENOENT) {
        return file.info.failure;
    }
    walk.done = true;
    file.enclosing = fileInfoAt(files, file.folder, ".");
    return file.enclosing.failure;
}

// Walks the name part by part to the file it names.
FileResult walkTo(const FileCalls& files, const char* name, NamedFile& file) {
    Walk walk;
    FileResult step = startWalk(files, name, file, walk);
    while (step.ok() && !walk.done) {
        const std::size_t end = walk.rest.find_first_of(PATH_SEPARATORS);
        if (end == std::string::npos) {
            step = lookAtLast(files, file, walk);
            continue;
        }
        const std::string part = walk.rest.substr(0, end);
        walk.rest.erase(0, end + 1);
        if (!part.empty() && part != ".") {
            step = enterFolder(files, part, file, walk);
        }
    }
    return step;
}

} // namespace

FileResult findNamed(const FileCalls& files, const char* name, NamedFile& file) {
    file.info = missingFile();
    if (*name == '\0') {
        // No file has an empty name: not the current folder, as a lookup
        // from it would make it.
        file.own = -1;
        file.failure = FileResult{FileCall::Open, ENOENT};
        return file.failure;
    }
    file.own = ownDescriptorOf(name);
    if (file.own >= 0) {
        file.info = fileInfoOf(files, file.own);
        file.failure = file.info.failure;
    } else {
        file.failure = walkTo(files, name, file);
    }
    return file.failure;
}

bool isFound(const NamedFile& file, const FileInfo& opened) {
    return isSameFile(file.info, opened);
}

FileOpen openFound(const FileCalls& files, const NamedFile& file) {
    if (file.own >= 0) {
        return fileDuplicate(files, file.own);
    }
    if (!file.failure.ok()) {
        return FileOpen{-1, FileResult{FileCall::Open, file.failure.error}};
    }
    if (!file.info.exists() || file.info.isDirectory) {
        return FileOpen{-1, FileResult{FileCall::Open, file.info.exists() ? EISDIR : ENOENT}};
    }
    OpenAt how = file.info.isRegular ? OpenAt::ReadExisting : OpenAt::ReadWaiting;
    FileOpen opened = fileOpenAt(files, file.folder, file.base.c_str(), how);
    if (opened.fd < 0) {
        return opened;
    }
    FileInfo info = fileInfoOf(files, opened.fd);
    if (!isFound(file, info)) {
        fileClose(files, opened.fd);
        return FileOpen{-1, info.exists() ? nameMovedFailure() : info.failure};
    }
    return opened;
}

FileOpen openNamed(const FileCalls& files, const char* name, NamedFile& file) {
    if (isDeviceName(name)) {
        file.own = -1;
        file.failure = FileResult{FileCall::Open, 0}; // opened by name, not found
        file.info = FileInfo{};
        return fileOpenRead(files, name);
    }
    const FileResult found = findNamed(files, name, file);
    if (!found.ok()) {
        return FileOpen{-1, FileResult{FileCall::Open, found.error}};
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
    return now.exists() || now.failure.error == ENOENT
               ? nameMovedFailure()
               : FileResult{FileCall::Stat, now.failure.error};
}

bool isSharedFolder(const FileInfo& folder) {
    return folder.exists() && fileOthersMayWrite(folder);
}

FileResult mayWriteFound(const FileCalls& files, const NamedFile& file) {
    const FileInfo& info = file.info;
    if (info.exists() && isSharedFolder(file.enclosing)) {
        if (info.owner != fileRunningUser(files) && info.owner != file.enclosing.owner) {
            return FileResult{FileCall::Stat, EACCES}; // another user's file
        }
        if (info.isRegular && info.links > 1) {
            return FileResult{FileCall::Stat, EMLINK}; // the other name may be anyone's
        }
    }
    return fileMayWriteAt(files, file.folder, info.exists() ? file.base.c_str() : "");
}
