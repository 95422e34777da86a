// Safe replacement of a file by a list's lines.
#include "safe_write.h"

#include "ascii_case.h"
#include "file_lock.h"
#include "signal_hold.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace {

struct Target {
    std::string path;   // the file itself, links followed
    std::string folder; // the folder it lies in
    std::string base;   // its name in that folder
    FileInfo info;      // what is there now
};

// On Windows both '\\' and '/' separate folders, and a drive ("C:") starts a
// path as a root does.
#ifdef _WIN32
const char* const SEPARATORS = "\\/";
const bool DRIVE_LETTERS = true;
#else
const char* const SEPARATORS = "/";
const bool DRIVE_LETTERS = false;
#endif

std::size_t driveLength(const std::string& path) {
    bool drive = DRIVE_LETTERS && path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
    return drive ? 2 : 0;
}

bool isAbsolute(const std::string& path) {
    std::size_t drive = driveLength(path);
    return path.size() > drive && std::strchr(SEPARATORS, path[drive]) != nullptr;
}

// The folder a path names its file in; "C:." for the current folder of drive C.
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of(SEPARATORS);
    std::size_t drive = driveLength(path);
    if (slash == std::string::npos) {
        return drive == 0 ? "." : path.substr(0, drive) + ".";
    }
    return slash == drive ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::size_t slash = path.find_last_of(SEPARATORS);
    return slash == std::string::npos ? path.substr(driveLength(path)) : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the name that is no link (it may not
// exist yet: a dangling link's target is where the file will be created).
// False when a name on the way cannot be looked at, for a reason other than
// that nothing is there: then it is unknown what would be replaced.
bool followLinks(FileLayer& files, const std::string& name, std::string& path) {
    path = name;
    for (int hops = 0; hops < 40; hops++) {
        FileInfo link = fileLinkInfo(files, path.c_str());
        if (!link.exists || !link.isLink) {
            return link.exists || link.error == ENOENT;
        }
        std::string target = fileLinkTarget(path.c_str());
        if (target.empty()) {
            break;
        }
        path = isAbsolute(target) ? target : folderOf(path) + "/" + target;
    }
    return true;
}

// False when the target's state cannot be learnt.
bool findTarget(FileLayer& files, const char* name, Target& target) {
    if (!followLinks(files, name, target.path)) {
        return false;
    }
    target.folder = folderOf(target.path);
    target.base = baseOf(target.path);
    target.info = fileInfo(files, target.path.c_str());
    return target.info.exists || target.info.error == ENOENT;
}

// Creates the new file beside the target; -1 with errno when none can be made.
int createBeside(FileLayer& files, const Target& target, std::string& newName) {
    std::mt19937 random(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; attempt++) {
        newName =
            target.folder + "/." + target.base + "." + std::to_string(random() % 1000000) + ".new";
        int fd = fileCreateNew(files, newName.c_str());
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Removes the new file unless it took the target's place, also when a failed
// allocation (std::bad_alloc) ends the write.
struct NewFile {
    std::string name;
    bool placed = false;
    ~NewFile() {
        if (!placed && !name.empty()) {
            int error = errno; // the reason of the failure, for its message
            fileRemove(name.c_str());
            errno = error;
        }
    }
};

// How the lines are written, and where a file that stays open is handed back.
struct WriteWay {
    bool echo = false;
    bool lineFeedOnly = false;
    int* kept = nullptr; // when set, the file written whole is left open in *kept
};

// Writes the list to an open file, syncs and closes it (or keeps it open as
// the way asks); false on any failure. The file is closed also when an
// exception ends the write.
bool writeAndClose(Host& host, int fd, const LineList& list, const WriteWay& way) {
    TextWriter writer;
    startWriter(writer, host.files, fd, way.lineFeedOnly);
    try {
        writeLines(host, list, writer, way.echo);
    } catch (...) {
        fileClose(host.files, fd);
        throw;
    }
    bool written = flushWriter(writer) && fileSync(host.files, fd);
    if (way.kept != nullptr && written) {
        *way.kept = fd;
        return true;
    }
    return fileClose(host.files, fd) && written;
}

WriteOutcome rewriteInPlace(Host& host, const Target& target, const LineList& list,
                            const WriteWay& way) {
    int fd = fileOpenWrite(host.files, target.path.c_str(), !target.info.exists);
    if (fd < 0) {
        return WriteOutcome::CannotOpen;
    }
    return writeAndClose(host, fd, list, way) ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

bool refusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

bool renameRefused(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

WriteOutcome replaceBeside(Host& host, const Target& target, const LineList& list,
                           const WriteWay& way) {
    NewFile newFile;
    std::string& newName = newFile.name;
    int fd = createBeside(host.files, target, newName);
    if (fd < 0) {
        newName.clear(); // the name that was tried belongs to no file of ours
        bool inPlace = target.info.exists && refusedByFolder(errno);
        return inPlace ? rewriteInPlace(host, target, list, way) : WriteOutcome::CannotOpen;
    }
    FileInfo wanted = target.info;
    if (!wanted.exists) {
        wanted.mode = fileCreationMode();
        wanted.owner = -1;
    }
    bool moded = fileCopyMode(host.files, fd, wanted);
    WriteWay writing = way;
    writing.kept = moded ? way.kept : nullptr;
    if (!writeAndClose(host, fd, list, writing) || !moded) {
        return WriteOutcome::WriteFailed;
    }
    if (way.kept != nullptr) {
        // Locked before it takes the name: a run that finds the name finds it held.
        fileLock(*way.kept, false);
    }
    if (!fileRename(host.files, newName.c_str(), target.path.c_str())) {
        int error = errno;
        if (way.kept != nullptr) {
            fileClose(host.files, *way.kept);
            *way.kept = -1;
        }
        fileRemove(newName.c_str());
        newName.clear();
        bool inPlace = target.info.exists && renameRefused(error);
        WriteWay again = way;
        again.echo = false;
        return inPlace ? rewriteInPlace(host, target, list, again) : WriteOutcome::WriteFailed;
    }
    // The data is on disk; syncing the folder makes the new name durable too.
    // Where the folder cannot be synced the replacement has still happened.
    newFile.placed = true;
    fileSyncFolder(host.files, target.folder.c_str());
    return WriteOutcome::Written;
}

WriteOutcome replaceWith(Host& host, const char* name, const LineList& list, const WriteWay& way) {
    Target target;
    if (!findTarget(host.files, name, target) || target.info.isDirectory) {
        return WriteOutcome::CannotOpen;
    }
    SignalHold hold;
    return target.info.exists && !target.info.isRegular ? rewriteInPlace(host, target, list, way)
                                                        : replaceBeside(host, target, list, way);
}

} // namespace

WriteOutcome replaceFile(Host& host, const char* name, const LineList& list, bool echoToConsole,
                         bool lineFeedOnly) {
    return replaceWith(host, name, list, WriteWay{echoToConsole, lineFeedOnly, nullptr});
}

WriteOutcome replaceFileKeptOpen(Host& host, const char* name, const LineList& list,
                                 bool echoToConsole, int& keptFd) {
    keptFd = -1;
    return replaceWith(host, name, list, WriteWay{echoToConsole, false, &keptFd});
}
