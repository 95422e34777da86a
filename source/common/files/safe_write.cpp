// Safe replacement of a file by a list's lines.
//
// The steps: look the name up (links followed one by one, each checked);
// write directly to a descriptor, device or FIFO, without holding signals;
// else, with signals held, compare with the file, write a new file beside
// it, carry its attributes over, sync, and rename; or rewrite in place with
// the new file kept beside as the copy to recover from.
#include "files/safe_write.h"

#include "files/named_file.h"
#include "files/path_names.h"
#include "run/signal_hold.h"

#include <cerrno>
#include <string>
#include <utility>

namespace {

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

// With handOver set, a file written whole stays open, handed over there.
WriteOutcome writeAndClose(Host& host, OpenedFile& file, const Lines& lines, int* handOver) {
    bool written = writeSynced(host, file.fd, lines);
    if (written && handOver != nullptr) {
        *handOver = file.fd;
        file.fd = -1;
        return WriteOutcome::Written;
    }
    KeptErrno saved;
    bool closed = file.close();
    if (written && !closed) {
        saved.saved = errno;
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

WriteOutcome writeOpened(Host& host, int fd, const Lines& lines, int* handOver = nullptr) {
    OpenedFile file{host.files};
    file.fd = fd;
    return fd < 0 ? WriteOutcome::CannotOpen : writeAndClose(host, file, lines, handOver);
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

// Opens the file that was found for its rewrite in place and empties it,
// but only once it is known to be that file; on failure the file is as it was.
WriteOutcome openForRewrite(Host& host, const NamedFile& target, OpenedFile& file) {
    file.fd = fileOpenAt(host.files, target.folder, target.base.c_str(), OpenAt::WriteExisting);
    if (file.fd < 0) {
        return WriteOutcome::CannotOpen;
    }
    FileInfo opened = fileInfoOf(host.files, file.fd);
    if (!isFound(target, opened)) {
        errno = opened.exists ? NAME_MOVED : opened.error;
        return opened.exists ? WriteOutcome::Moved : WriteOutcome::CannotOpen;
    }
    return fileTruncate(host.files, file.fd) ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

WriteOutcome rewriteInPlace(Host& host, const NamedFile& target, const Lines& lines,
                            int* handOver) {
    OpenedFile file{host.files};
    WriteOutcome opened = openForRewrite(host, target, file);
    return opened != WriteOutcome::Written ? opened : writeAndClose(host, file, lines, handOver);
}

// The in-place rewrite with the complete new file beside it: the copy is
// removed once the file is whole again, and kept when the rewrite failed
// after the file was emptied (then it is the one complete version).
WriteOutcome rewriteWithCopy(Host& host, const NamedFile& target, OpenedFile& copy,
                             const Lines& lines, int* handOver) {
    // Without the copy's name on disk a crash in the rewrite could leave a
    // torn file alone; a device that fails this sync fails the write, before
    // the file is touched and with the copy removed.
    if (!fileSyncFolder(host.files, target.folder)) {
        return WriteOutcome::WriteFailed;
    }
    copy.keep = true;
    OpenedFile file{host.files};
    WriteOutcome outcome = openForRewrite(host, target, file);
    const bool emptied = outcome == WriteOutcome::Written;
    if (emptied) {
        outcome = writeAndClose(host, file, unechoed(lines), handOver);
    }
    KeptErrno kept;
    if ((!emptied || outcome != WriteOutcome::WriteFailed) &&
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
bool createBeside(FileLayer& files, const NamedFile& target, OpenedFile& fresh) {
    for (int attempt = 0; attempt < 8; attempt++) {
        unsigned char random[6]; // 48 bits
        if (!fileRandom(files, random, sizeof random)) {
            return false;
        }
        std::string name = newNameBeside(target.base, random, sizeof random);
        fresh.fd = fileOpenAt(files, target.folder, name.c_str(), OpenAt::CreateNew);
        if (fresh.fd >= 0) {
            fresh.name = std::move(name); // no allocation between the file and its name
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
bool sameFile(FileLayer& files, const NamedFile& target, InputFile& old, int fd) {
    bool same = old.fd >= 0 && target.info.links == 1 && fileCarryOver(files, old.fd, fd);
    if (old.fd >= 0) {
        fileClose(files, old.fd);
        old.fd = -1;
    }
    return same;
}

// With handOver set, the new file stays open and is handed over there once it
// has the name.
WriteOutcome replaceBeside(Host& host, const NamedFile& target, InputFile& old, const Lines& lines,
                           int* handOver) {
    OpenedFile fresh{host.files, &target.folder};
    if (!createBeside(host.files, target, fresh)) {
        bool inPlace = target.info.exists && refusedByFolder(errno);
        return inPlace ? rewriteInPlace(host, target, lines, handOver) : WriteOutcome::CannotOpen;
    }
    // The attributes come after the bytes, as a write would take away a file
    // capability again; until then the new file is the running user's alone.
    bool written = writeFlushed(host, fresh.fd, lines);
    bool same =
        written && (target.info.exists ? sameFile(host.files, target, old, fresh.fd)
                                       : fileSetNewMode(host.files, fresh.fd, lines.newMode));
    const bool takesName = !target.info.exists || same;
    const bool keepOpen = handOver != nullptr && takesName;
    if (!written || (!same && !target.info.exists) || !fileSync(host.files, fresh.fd) ||
        (!keepOpen && !fresh.close())) {
        return WriteOutcome::WriteFailed;
    }
    if (!takesName) {
        return rewriteWithCopy(host, target, fresh, lines, handOver);
    }
    // Looked at again after the long part: a file that took the name
    // meanwhile is someone else's change, which a stale copy must not replace.
    if (!stillFound(host.files, target)) {
        return errno == NAME_MOVED ? WriteOutcome::Moved : WriteOutcome::WriteFailed;
    }
    if (!fileRenameAt(host.files, target.folder, fresh.name.c_str(), target.base.c_str())) {
        bool inPlace = target.info.exists && renameRefused(errno);
        if (inPlace && keepOpen && !fresh.close()) {
            return WriteOutcome::WriteFailed;
        }
        return inPlace ? rewriteWithCopy(host, target, fresh, lines, handOver)
                       : WriteOutcome::WriteFailed;
    }
    fresh.keep = true;
    // The data is on disk; syncing the folder makes the new name durable too.
    // A device that fails it may come back with the old file, so that is a
    // failed write, though the new file has the name already.
    if (!fileSyncFolder(host.files, target.folder)) {
        return WriteOutcome::WriteFailed;
    }
    if (handOver != nullptr) {
        *handOver = fresh.fd;
        fresh.fd = -1;
    }
    return WriteOutcome::Written;
}

// The old file is read first: when the bytes would not change, nothing is
// written. One that may be written but not read is rewritten in place.
// A file left unchanged is handed over as the open old one, which is then
// opened for writing too.
WriteOutcome replaceRegular(Host& host, const NamedFile& target, const Lines& lines,
                            int* handOver) {
    InputFile old{host.files, -1};
    if (!target.info.exists) {
        return replaceBeside(host, target, old, lines, handOver);
    }
    OpenAt how = handOver != nullptr ? OpenAt::ReadWriteExisting : OpenAt::ReadExisting;
    old.fd = fileOpenAt(host.files, target.folder, target.base.c_str(), how);
    if (old.fd < 0) {
        return errno == EACCES ? replaceBeside(host, target, old, lines, handOver)
                               : WriteOutcome::CannotOpen;
    }
    FileInfo now = fileInfoOf(host.files, old.fd);
    if (!isFound(target, now)) {
        errno = now.exists ? NAME_MOVED : now.error; // swapped since it was found
        return now.exists ? WriteOutcome::Moved : WriteOutcome::CannotOpen;
    }
    if (unchanged(host, old.fd, lines)) {
        if (handOver != nullptr) {
            *handOver = old.fd;
            old.fd = -1;
        }
        return WriteOutcome::Written;
    }
    return replaceBeside(host, target, old, unechoed(lines), handOver);
}

// The file handed over now has the name: it is what file describes from now
// on, as the name shows it (Wine gives a handle whose file was renamed no
// volume), once the name is known to show that very file.
bool takeHandedOver(Host& host, NamedFile& file, int fd) {
    FileInfo held = fileInfoOf(host.files, fd);
    FileInfo named = fileInfoAt(host.files, file.folder, file.base.c_str());
    if (!held.exists || !named.exists) {
        errno = held.exists ? named.error : held.error;
        return false;
    }
    bool same = !named.isLink && named.inode == held.inode &&
                (named.device == held.device || held.device == 0);
    errno = NAME_MOVED;
    file.info = named;
    return same;
}

// What the name comes to before anything is written: nothing at all when it
// names another file than the one found.
WriteOutcome checkFound(FileLayer& files, const NamedFile& file) {
    if (!file.found) {
        errno = file.error;
        return WriteOutcome::CannotOpen;
    }
    if (!stillFound(files, file)) {
        return errno == NAME_MOVED ? WriteOutcome::Moved : WriteOutcome::CannotOpen;
    }
    if (file.info.isDirectory) {
        errno = EISDIR;
        return WriteOutcome::CannotOpen;
    }
    return WriteOutcome::Written;
}

} // namespace

WriteOutcome replaceFound(Host& host, NamedFile& file, const char* name, const LineList& list,
                          const WriteWay& way, int* handOver) {
    host.files.writeBegins = host.files.calls;
    const Lines lines{list, way.echoToConsole, way.lineFeedOnly, way.newMode};
    if (file.own >= 0) {
        return writeThrough(host, file.own, lines);
    }
    if (isDeviceName(name)) {
        return writeOpened(host, fileOpenWrite(host.files, name, false), lines);
    }
    WriteOutcome found = checkFound(host.files, file);
    if (found != WriteOutcome::Written) {
        return found;
    }
    if (file.info.exists && !file.info.isRegular) {
        int fd = fileOpenAt(host.files, file.folder, file.base.c_str(), OpenAt::WriteDevice);
        return writeOpened(host, fd, lines);
    }
    if (!mayWriteFound(host.files, file)) {
        return WriteOutcome::CannotOpen;
    }
    SignalHold hold;
    WriteOutcome outcome = replaceRegular(host, file, lines, handOver);
    if (outcome == WriteOutcome::Written && handOver != nullptr &&
        !takeHandedOver(host, file, *handOver)) {
        fileClose(host.files, *handOver);
        *handOver = -1;
        return WriteOutcome::WriteFailed;
    }
    return outcome;
}

WriteOutcome replaceFile(Host& host, const char* name, const LineList& list, bool echoToConsole,
                         bool lineFeedOnly, unsigned newMode) {
    NamedFile file;
    if (!isDeviceName(name)) {
        findNamed(host.files, name, file);
    }
    const WriteWay way{echoToConsole, lineFeedOnly, newMode};
    return replaceFound(host, file, name, list, way, nullptr);
}
