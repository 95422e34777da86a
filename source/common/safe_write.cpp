// Safe replacement of a file by a list's lines.
//
// The steps: look the name up (links followed one by one, each checked);
// write directly to a descriptor, device or FIFO, without holding signals;
// else, with signals held, compare with the file, write a new file beside
// it, carry its attributes over, sync, and rename; or rewrite in place with
// the new file kept beside as the copy to recover from.
#include "safe_write.h"

#include "path_names.h"
#include "signal_hold.h"

#include <cerrno>
#include <string>

namespace {

struct Target {
    Folder folder;    // the folder the file itself lies in, links followed
    std::string base; // its name there
    FileInfo info;    // what is there now; a missing file does not exist
};

// What is written: the lines, whether each is echoed to the console as it
// goes, with which line end, and the permission bits of a file that did not
// exist yet.
struct Lines {
    const LineList& list;
    bool echo;
    bool lineFeedOnly;
    unsigned newMode;
};

Lines unechoed(const Lines& lines) {
    return Lines{lines.list, false, lines.lineFeedOnly, lines.newMode};
}

// Keeps errno of the call that failed across the clean-up after it.
struct KeptErrno {
    int saved = errno;
    ~KeptErrno() { errno = saved; }
};

// A link in a world-writable sticky folder is another user's trap unless the
// running user or the folder's owner made it.
bool mayFollow(FileLayer& files, const Folder& folder, const FileInfo& link) {
    FileInfo here = fileInfoAt(files, folder, ".");
    if (!here.exists) {
        errno = here.error;
        return false;
    }
    bool shared = (here.mode & 01000) != 0 && (here.mode & 0002) != 0;
    if (shared && link.owner != fileRunningUser() && link.owner != here.owner) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Follows the name's links to what they lead to; false with errno when a
// step fails or a link may not be followed. A missing file is a new one.
bool findTarget(FileLayer& files, const char* name, Target& target) {
    std::string path = name;
    for (int hops = 0; hops < 40; hops++) {
        if (!fileOpenFolder(files, hops == 0 ? nullptr : &target.folder, folderOf(path),
                            target.folder)) {
            return false;
        }
        target.base = baseOf(path);
        if (target.base.empty() || target.base == "." || target.base == "..") {
            errno = EISDIR;
            return false;
        }
        target.info = fileInfoAt(files, target.folder, target.base.c_str());
        if (!target.info.exists || !target.info.isLink) {
            errno = target.info.exists ? 0 : target.info.error;
            return target.info.exists || errno == ENOENT;
        }
        if (!mayFollow(files, target.folder, target.info)) {
            return false;
        }
        path = fileLinkTargetAt(files, target.folder, target.base.c_str());
        if (path.empty()) {
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// An open file of the replacement, closed however the replacement ends (an
// exception included); a new file beside the target (folder set) is also
// removed then, unless it took the target's place or is kept as the copy.
struct OpenedFile {
    FileLayer& files;
    const Folder* folder = nullptr;
    std::string name; // set only once the file is ours
    int fd = -1;
    bool keep = false;
    explicit OpenedFile(FileLayer& layer, const Folder* beside = nullptr)
        : files(layer), folder(beside) {}
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        KeptErrno kept;
        if (fd >= 0) {
            fileClose(files, fd);
        }
        if (folder != nullptr && !keep && !name.empty()) {
            fileRemoveAt(files, *folder, name.c_str());
        }
    }
    bool close() {
        int open = fd;
        fd = -1;
        return fileClose(files, open);
    }
};

// Writes the list to an open file; false on any failure.
bool writeFlushed(Host& host, int fd, const Lines& lines) {
    TextWriter writer;
    startWriter(writer, host.files, fd, lines.lineFeedOnly);
    writeLines(host, lines.list, writer, lines.echo);
    return flushWriter(writer);
}

bool writeSynced(Host& host, int fd, const Lines& lines) {
    return writeFlushed(host, fd, lines) && fileSync(host.files, fd);
}

WriteOutcome writeAndClose(Host& host, OpenedFile& file, const Lines& lines) {
    bool written = writeSynced(host, file.fd, lines);
    KeptErrno kept;
    bool closed = file.close();
    if (written && !closed) {
        kept.saved = errno;
    }
    return written && closed ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

// The program's own descriptor is written as it is: a pipe, or a file the
// shell opened for appending, which is appended to.
WriteOutcome writeThrough(Host& host, int fd, const Lines& lines) {
    FileInfo info = fileInfoOf(host.files, fd);
    if (!info.exists) {
        errno = info.error;
        return WriteOutcome::CannotOpen;
    }
    return writeSynced(host, fd, lines) ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

WriteOutcome writeOpened(Host& host, int fd, const Lines& lines) {
    OpenedFile file{host.files};
    file.fd = fd;
    return fd < 0 ? WriteOutcome::CannotOpen : writeAndClose(host, file, lines);
}

// True when the list's bytes are the file's whole content; echoes the lines
// when asked, as writing them would. A list loaded from this very file, which
// stands as it was loaded, is compared with what was loaded instead.
bool unchanged(Host& host, int fd, const Lines& lines) {
    const Sameness known = sameAsLoaded(lines.list, fileStampOpen(fd), lines.lineFeedOnly);
    if (known != Sameness::Unknown && !lines.echo) {
        return known == Sameness::Same;
    }
    TextWriter comparer;
    startComparer(comparer, host.files, fd, lines.lineFeedOnly);
    writeLines(host, lines.list, comparer, lines.echo);
    return flushWriter(comparer);
}

WriteOutcome rewriteInPlace(Host& host, const Target& target, const Lines& lines) {
    int fd = fileOpenAt(host.files, target.folder, target.base.c_str(), OpenAt::WriteExisting);
    return writeOpened(host, fd, lines);
}

// The in-place rewrite with the complete new file beside it: the copy is
// removed once the file is whole again, and kept when the rewrite failed
// after the file was opened (then it is the one complete version).
WriteOutcome rewriteWithCopy(Host& host, const Target& target, OpenedFile& copy,
                             const Lines& lines) {
    // Without the copy's name on disk a crash in the rewrite could leave a
    // torn file alone; a device that fails this sync fails the write, before
    // the file is touched and with the copy removed.
    if (!fileSyncFolder(host.files, target.folder)) {
        return WriteOutcome::WriteFailed;
    }
    copy.keep = true;
    WriteOutcome outcome = rewriteInPlace(host, target, unechoed(lines));
    KeptErrno kept;
    if (outcome != WriteOutcome::WriteFailed &&
        fileRemoveAt(host.files, target.folder, copy.name.c_str())) {
        fileSyncFolder(host.files, target.folder);
    }
    return outcome;
}

bool refusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

bool renameRefused(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

// Creates the new file beside the target; false with errno when none can be
// made. The name is handed over only with the file.
bool createBeside(FileLayer& files, const Target& target, OpenedFile& fresh) {
    for (int attempt = 0; attempt < 8; attempt++) {
        unsigned char random[6]; // 48 bits
        if (!fileRandom(files, random, sizeof random)) {
            return false;
        }
        std::string name = newNameBeside(target.base, random, sizeof random);
        fresh.fd = fileOpenAt(files, target.folder, name.c_str(), OpenAt::CreateNew);
        if (fresh.fd >= 0) {
            fresh.name = name;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Gives the new file what makes it the old one to everyone; false when that
// cannot be done, so the old file must be rewritten in place. The old file is
// closed then: Windows renames nothing over a file that is still open.
bool sameFile(FileLayer& files, const Target& target, InputFile& old, int fd) {
    bool same = old.fd >= 0 && target.info.links == 1 && fileCarryOver(files, old.fd, fd);
    if (old.fd >= 0) {
        fileClose(files, old.fd);
        old.fd = -1;
    }
    return same;
}

WriteOutcome replaceBeside(Host& host, const Target& target, InputFile& old, const Lines& lines) {
    OpenedFile fresh{host.files, &target.folder};
    if (!createBeside(host.files, target, fresh)) {
        bool inPlace = target.info.exists && refusedByFolder(errno);
        return inPlace ? rewriteInPlace(host, target, lines) : WriteOutcome::CannotOpen;
    }
    // The attributes come after the bytes, as a write would take away a file
    // capability again; until then the new file is the running user's alone.
    bool written = writeFlushed(host, fresh.fd, lines);
    bool same =
        written && (target.info.exists ? sameFile(host.files, target, old, fresh.fd)
                                       : fileSetNewMode(host.files, fresh.fd, lines.newMode));
    if (!written || (!same && !target.info.exists) || !fileSync(host.files, fresh.fd) ||
        !fresh.close()) {
        return WriteOutcome::WriteFailed;
    }
    if (target.info.exists && !same) {
        return rewriteWithCopy(host, target, fresh, lines);
    }
    if (!fileRenameAt(host.files, target.folder, fresh.name.c_str(), target.base.c_str())) {
        bool inPlace = target.info.exists && renameRefused(errno);
        return inPlace ? rewriteWithCopy(host, target, fresh, lines) : WriteOutcome::WriteFailed;
    }
    fresh.keep = true;
    // The data is on disk; syncing the folder makes the new name durable too.
    // A device that fails it may come back with the old file, so that is a
    // failed write, though the new file has the name already.
    return fileSyncFolder(host.files, target.folder) ? WriteOutcome::Written
                                                     : WriteOutcome::WriteFailed;
}

// The old file is read first: when the bytes would not change, nothing is
// written. One that may be written but not read is rewritten in place.
WriteOutcome replaceRegular(Host& host, const Target& target, const Lines& lines) {
    InputFile old{host.files, -1};
    if (!target.info.exists) {
        return replaceBeside(host, target, old, lines);
    }
    old.fd = fileOpenAt(host.files, target.folder, target.base.c_str(), OpenAt::ReadExisting);
    if (old.fd < 0) {
        return errno == EACCES ? replaceBeside(host, target, old, lines) : WriteOutcome::CannotOpen;
    }
    FileInfo now = fileInfoOf(host.files, old.fd);
    if (!now.exists || now.inode != target.info.inode || now.device != target.info.device) {
        errno = now.exists ? EAGAIN : now.error; // swapped since it was looked at
        return WriteOutcome::CannotOpen;
    }
    if (unchanged(host, old.fd, lines)) {
        return WriteOutcome::Written;
    }
    return replaceBeside(host, target, old, unechoed(lines));
}

bool mayWrite(FileLayer& files, const Target& target) {
    return fileMayWriteAt(files, target.folder, target.info.exists ? target.base.c_str() : "");
}

} // namespace

WriteOutcome replaceFile(Host& host, const char* name, const LineList& list, bool echoToConsole,
                         bool lineFeedOnly, unsigned newMode) {
    host.files.writeBegins = host.files.calls;
    const Lines lines{list, echoToConsole, lineFeedOnly, newMode};
    int own = ownDescriptorOf(name);
    if (own >= 0) {
        return writeThrough(host, own, lines);
    }
    if (isDeviceName(name)) {
        return writeOpened(host, fileOpenWrite(host.files, name, false), lines);
    }
    Target target;
    if (!findTarget(host.files, name, target)) {
        return WriteOutcome::CannotOpen;
    }
    if (target.info.isDirectory) {
        errno = EISDIR;
        return WriteOutcome::CannotOpen;
    }
    if (target.info.exists && !target.info.isRegular) {
        int fd = fileOpenAt(host.files, target.folder, target.base.c_str(), OpenAt::WriteDevice);
        return writeOpened(host, fd, lines);
    }
    if (!mayWrite(host.files, target)) {
        return WriteOutcome::CannotOpen;
    }
    SignalHold hold;
    return replaceRegular(host, target, lines);
}
