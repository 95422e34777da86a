// Safe replacement of a file by a list's lines.
//
// The steps: look the name up (links followed one by one, each checked);
// write directly to a descriptor, device or FIFO, without holding signals;
// else, with signals held, compare with the file, write a new file beside
// it, carry its attributes over, sync, and rename; or rewrite in place with
// the new file kept beside as the copy to recover from.
#include "text/safe_write.h"

#include "base/signal_hold.h"
#include "files/named_file.h"
#include "files/path_names.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

// What is written: the lines, whether each is echoed to the console as it
// goes, with which line end, and the permission bits of a file that did not
// exist yet.
struct Lines {
    const LineList& list;
    bool echo;
    bool lineFeedOnly;
    unsigned newMode;
    long newGroup;
};

Lines unechoed(const Lines& lines) {
    return Lines{lines.list, false, lines.lineFeedOnly, lines.newMode, lines.newGroup};
}

// Written when the call went well, else the outcome given, with its failure.
WriteResult outcomeOf(const FileResult& result, WriteOutcome failed) {
    return result.ok() ? WriteResult{} : WriteResult{failed, result};
}

// The open file is not the one that was found: another file has the name
// now (Moved), or the open file could not be looked at.
WriteResult notTheFileFound(const FileInfo& opened) {
    if (opened.exists()) {
        return WriteResult{WriteOutcome::Moved, nameMovedFailure()};
    }
    return WriteResult{WriteOutcome::CannotOpen, opened.failure};
}

// An open file of the replacement, closed however the replacement ends (an
// exception included); a new file beside the target (folder set) is also
// removed then, unless it took the target's place or is kept as the copy.
struct OpenedFile {
    const FileCalls& files;
    const Folder* folder = nullptr;
    std::string name; // set only once the file is ours
    int fd = -1;
    bool keep = false;
    explicit OpenedFile(const FileCalls& layer, const Folder* beside = nullptr)
        : files(layer), folder(beside) {}
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (fd >= 0) {
            fileClose(files, fd);
        }
        if (folder != nullptr && !keep && !name.empty()) {
            fileRemoveAt(files, *folder, name.c_str());
        }
    }
    FileResult close() {
        int open = fd;
        fd = -1;
        return fileClose(files, open);
    }
};

// Writes the list to an open file.
FileResult writeFlushed(Host& host, int fd, const Lines& lines) {
    TextWriter writer;
    startWriter(writer, host.files, fd, lines.lineFeedOnly);
    writeLines(host, lines.list, writer, lines.echo);
    return flushWriter(writer);
}

FileResult writeSynced(Host& host, int fd, const Lines& lines) {
    FileResult written = writeFlushed(host, fd, lines);
    return written.ok() ? fileSync(host.files, fd) : written;
}

// With handOver set, a file written whole stays open, handed over there.
WriteResult writeAndClose(Host& host, OpenedFile& file, const Lines& lines, int* handOver) {
    FileResult written = writeSynced(host, file.fd, lines);
    if (written.ok() && handOver != nullptr) {
        *handOver = file.fd;
        file.fd = -1;
        return WriteResult{};
    }
    FileResult closed = file.close();
    return outcomeOf(written.ok() ? closed : written, WriteOutcome::WriteFailed);
}

// The program's own descriptor is written as it is: a pipe, or a file the
// shell opened for appending, which is appended to.
WriteResult writeThrough(Host& host, int fd, const Lines& lines) {
    FileInfo info = fileInfoOf(host.files, fd);
    if (!info.exists()) {
        return WriteResult{WriteOutcome::CannotOpen, info.failure};
    }
    return outcomeOf(writeSynced(host, fd, lines), WriteOutcome::WriteFailed);
}

// Writes a file just opened, or gives the reason it could not be; with
// found given, only once it is known to be the file that was found.
WriteResult writeOpened(Host& host, const FileOpen& opened, const Lines& lines,
                        const NamedFile* found = nullptr) {
    if (opened.fd < 0) {
        return WriteResult{WriteOutcome::CannotOpen, opened.failure};
    }
    OpenedFile file{host.files};
    file.fd = opened.fd;
    if (found != nullptr) {
        const FileInfo now = fileInfoOf(host.files, file.fd);
        if (!isFound(*found, now)) {
            return notTheFileFound(now);
        }
    }
    return writeAndClose(host, file, lines, nullptr);
}

// True when the list's bytes are the file's whole content; echoes the lines
// when asked, as writing them would. A list loaded from this very file, which
// stands as it was loaded, is compared with what was loaded instead.
bool unchanged(Host& host, int fd, const Lines& lines) {
    const Sameness known = sameAsLoaded(lines.list, fileInfoOf(host.files, fd), lines.lineFeedOnly);
    if (known != Sameness::Unknown && !lines.echo) {
        return known == Sameness::Same;
    }
    TextWriter comparer;
    startComparer(comparer, host.files, fd, lines.lineFeedOnly);
    writeLines(host, lines.list, comparer, lines.echo);
    return finishComparing(comparer);
}

// Opens the file that was found for its rewrite in place and empties it,
// but only once it is known to be that file; on failure the file is as it was.
WriteResult openForRewrite(Host& host, const NamedFile& target, OpenedFile& file) {
    const FileOpen rewrite =
        fileOpenAt(host.files, target.folder, target.base.c_str(), OpenAt::WriteExisting);
    file.fd = rewrite.fd;
    if (file.fd < 0) {
        return WriteResult{WriteOutcome::CannotOpen, rewrite.failure};
    }
    FileInfo opened = fileInfoOf(host.files, file.fd);
    if (!isFound(target, opened)) {
        return notTheFileFound(opened);
    }
    return outcomeOf(fileTruncate(host.files, file.fd), WriteOutcome::WriteFailed);
}

WriteResult rewriteInPlace(Host& host, const NamedFile& target, const Lines& lines, int* handOver) {
    OpenedFile file{host.files};
    WriteResult opened = openForRewrite(host, target, file);
    if (opened.outcome != WriteOutcome::Written) {
        return opened;
    }
    return writeAndClose(host, file, lines, handOver);
}

// The in-place rewrite with the complete new file beside it: the copy is
// removed once the file is whole again, and kept when the rewrite failed
// after the file was emptied (then it is the one complete version).
WriteResult rewriteWithCopy(Host& host, const NamedFile& target, OpenedFile& copy,
                            const Lines& lines, int* handOver) {
    // The copy takes a name that no later run removes as a killed run's
    // leftover: after a kill in the rewrite it is the only whole text.
    // Without that name on disk a crash in the rewrite could leave a torn
    // file alone; a device that fails the rename or the sync fails the
    // write, before the file is touched and with the copy removed.
    std::string kept = keptNameOf(target.base, copy.name);
    FileResult renamed = fileRenameAt(host.files, target.folder, copy.name.c_str(), kept.c_str());
    if (!renamed.ok()) {
        return WriteResult{WriteOutcome::WriteFailed, renamed};
    }
    copy.name = std::move(kept);
    FileResult synced = fileSyncFolder(host.files, target.folder);
    if (!synced.ok()) {
        return WriteResult{WriteOutcome::WriteFailed, synced};
    }
    copy.keep = true;
    OpenedFile file{host.files};
    WriteResult result = openForRewrite(host, target, file);
    const bool emptied = result.outcome == WriteOutcome::Written;
    if (emptied) {
        result = writeAndClose(host, file, unechoed(lines), handOver);
    }
    if ((!emptied || result.outcome != WriteOutcome::WriteFailed) &&
        fileRemoveAt(host.files, target.folder, copy.name.c_str()).ok()) {
        fileSyncFolder(host.files, target.folder);
    }
    return result;
}

bool renameRefused(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

// Creates the new file beside the target. The name is handed over only with
// the file.
FileResult createBeside(const FileCalls& files, const NamedFile& target, OpenedFile& fresh) {
    FileResult created{FileCall::Open, EEXIST};
    for (int attempt = 0; attempt < 8 && created.error == EEXIST; attempt++) {
        unsigned char random[6]; // 48 bits
        FileResult drawn = fileRandom(files, random, sizeof random);
        if (!drawn.ok()) {
            return drawn;
        }
        std::string name = newNameBeside(target.base, random, sizeof random);
        const FileOpen made = fileOpenAt(files, target.folder, name.c_str(), OpenAt::CreateNew);
        fresh.fd = made.fd;
        if (fresh.fd >= 0) {
            fresh.name = std::move(name); // no allocation between the file and its name
            return FileResult{};
        }
        created = made.failure;
    }
    return created;
}

// Gives the new file what makes it the old one to everyone; false when that
// cannot be done, so the old file must be rewritten in place. The old file is
// closed then where the system renames nothing over a file still open
// (Windows); elsewhere it stays open, so that the rename does not wait while
// its blocks are freed.
bool madeTheOldOne(const FileCalls& files, const NamedFile& target, InputFile& old, int fd) {
    bool same = old.fd >= 0 && target.info.links == 1 && fileCarryOver(files, old.fd, fd).ok();
    if (old.fd >= 0 && !fileStaysOpenThroughRename()) {
        fileClose(files, old.fd);
        old.fd = -1;
    }
    return same;
}

// The bits a file that replaces nothing gets: those asked for, but none for
// its group when it took another group than the file they come from (a
// set-group-ID folder's), whose members they would let in.
unsigned newFileMode(const FileCalls& files, int fd, const Lines& lines) {
    if (lines.newGroup < 0) {
        return lines.newMode;
    }
    const FileInfo made = fileInfoOf(files, fd);
    return made.exists() && made.group != lines.newGroup ? lines.newMode & ~070u : lines.newMode;
}

// Writes the new file whole, gives it the old one's attributes (or a new
// file's mode) and syncs it; closes it unless it takes the name and is to be
// handed over. takesName: no old file keeps it.
FileResult writeBeside(Host& host, const NamedFile& target, InputFile& old, OpenedFile& fresh,
                       const Lines& lines, bool handingOver, bool& takesName) {
    // The attributes come after the bytes, as a write would take away a file
    // capability again; until then the new file is the running user's alone.
    FileResult result = writeFlushed(host, fresh.fd, lines);
    takesName = !target.info.exists();
    if (result.ok() && target.info.exists()) {
        takesName = madeTheOldOne(host.files, target, old, fresh.fd);
    } else if (result.ok()) {
        result = fileSetNewMode(host.files, fresh.fd, newFileMode(host.files, fresh.fd, lines));
    }
    if (result.ok()) {
        result = fileSync(host.files, fresh.fd);
    }
    if (result.ok() && !(handingOver && takesName)) {
        result = fresh.close();
    }
    return result;
}

// The rename failed: where the folder or mount refuses renames, the old file
// is rewritten in place, the new one kept beside it until that is done.
WriteResult afterFailedRename(Host& host, const NamedFile& target, OpenedFile& fresh,
                              const Lines& lines, int* handOver, const FileResult& renamed) {
    if (!target.info.exists() || !renameRefused(renamed.error)) {
        return WriteResult{WriteOutcome::WriteFailed, renamed};
    }
    if (handOver != nullptr) {
        FileResult closed = fresh.close();
        if (!closed.ok()) {
            return WriteResult{WriteOutcome::WriteFailed, closed};
        }
    }
    return rewriteWithCopy(host, target, fresh, lines, handOver);
}

// The new file takes the name, unless another file took it meanwhile: that
// is someone else's change, which a stale copy must not replace.
WriteResult renameOver(Host& host, const NamedFile& target, OpenedFile& fresh, const Lines& lines,
                       int* handOver) {
    FileResult still = stillFound(host.files, target);
    if (!still.ok()) {
        return outcomeOf(still, still.nameMoved ? WriteOutcome::Moved : WriteOutcome::WriteFailed);
    }
    FileResult renamed =
        fileRenameAt(host.files, target.folder, fresh.name.c_str(), target.base.c_str());
    if (!renamed.ok()) {
        return afterFailedRename(host, target, fresh, lines, handOver, renamed);
    }
    fresh.keep = true;
    // The data is on disk; syncing the folder makes the new name durable too.
    // A device that fails it may come back with the old file, so that is a
    // failed write, though the new file has the name already.
    FileResult synced = fileSyncFolder(host.files, target.folder);
    if (!synced.ok()) {
        return WriteResult{WriteOutcome::WriteFailed, synced};
    }
    if (handOver != nullptr) {
        *handOver = fresh.fd;
        fresh.fd = -1;
    }
    return WriteResult{};
}

// With handOver set, the new file stays open and is handed over there once it
// has the name.
WriteResult replaceBeside(Host& host, const NamedFile& target, InputFile& old, const Lines& lines,
                          int* handOver) {
    OpenedFile fresh{host.files, &target.folder};
    FileResult created = createBeside(host.files, target, fresh);
    if (!created.ok()) {
        bool inPlace = target.info.exists() && refusedByFolder(created.error);
        return inPlace ? rewriteInPlace(host, target, lines, handOver)
                       : WriteResult{WriteOutcome::CannotOpen, created};
    }
    bool takesName = false;
    FileResult written =
        writeBeside(host, target, old, fresh, lines, handOver != nullptr, takesName);
    if (!written.ok()) {
        return WriteResult{WriteOutcome::WriteFailed, written};
    }
    // Looked at again after the long part, just before the rename.
    return takesName ? renameOver(host, target, fresh, lines, handOver)
                     : rewriteWithCopy(host, target, fresh, lines, handOver);
}

// The old file is read first: when the bytes would not change, nothing is
// written. One that may be written but not read is rewritten in place.
// A file left unchanged is handed over as the open old one, which is then
// opened for writing too.
WriteResult replaceRegular(Host& host, const NamedFile& target, const Lines& lines, int* handOver) {
    InputFile old{host.files, -1};
    if (!target.info.exists()) {
        return replaceBeside(host, target, old, lines, handOver);
    }
    OpenAt how = handOver != nullptr ? OpenAt::ReadWriteExisting : OpenAt::ReadExisting;
    const FileOpen opened = fileOpenAt(host.files, target.folder, target.base.c_str(), how);
    old.fd = opened.fd;
    if (old.fd < 0) {
        return opened.failure.error == EACCES
                   ? replaceBeside(host, target, old, lines, handOver)
                   : WriteResult{WriteOutcome::CannotOpen, opened.failure};
    }
    FileInfo now = fileInfoOf(host.files, old.fd);
    if (!isFound(target, now)) {
        return notTheFileFound(now); // swapped since it was found
    }
    if (unchanged(host, old.fd, lines)) {
        if (handOver != nullptr) {
            *handOver = old.fd;
            old.fd = -1;
        }
        return WriteResult{};
    }
    const WriteResult result = replaceBeside(host, target, old, unechoed(lines), handOver);
    if (old.fd >= 0) {
        fileCloseReplaced(host.files, old.fd);
        old.fd = -1;
    }
    return result;
}

// The file handed over now has the name: it is what file describes from now
// on, as the name shows it (Wine gives a handle whose file was renamed no
// volume), once the name is known to show that very file.
FileResult takeHandedOver(Host& host, NamedFile& file, int fd) {
    FileInfo held = fileInfoOf(host.files, fd);
    FileInfo named = fileInfoAt(host.files, file.folder, file.base.c_str());
    if (!held.exists() || !named.exists()) {
        return held.exists() ? named.failure : held.failure;
    }
    bool same = !named.isLink && named.inode == held.inode &&
                (named.device == held.device || held.device == 0);
    file.info = named;
    return same ? FileResult{} : nameMovedFailure();
}

// What the name comes to before anything is written: nothing at all when it
// names another file than the one found.
WriteResult checkFound(const FileCalls& files, const NamedFile& file) {
    if (!file.failure.ok()) {
        return WriteResult{WriteOutcome::CannotOpen, file.failure};
    }
    FileResult still = stillFound(files, file);
    if (!still.ok()) {
        return WriteResult{still.nameMoved ? WriteOutcome::Moved : WriteOutcome::CannotOpen, still};
    }
    if (file.info.isDirectory) {
        return WriteResult{WriteOutcome::CannotOpen, FileResult{FileCall::Open, EISDIR}};
    }
    return WriteResult{};
}

} // namespace

WriteResult replaceFound(Host& host, NamedFile& file, const char* name, const LineList& list,
                         const WriteWay& way, int* handOver) {
    const Lines lines{list, way.echoToConsole, way.lineFeedOnly, way.newMode, way.newGroup};
    if (file.own >= 0) {
        return writeThrough(host, file.own, lines);
    }
    if (isDeviceName(name)) {
        return writeOpened(host, fileOpenWrite(host.files, name, false), lines);
    }
    WriteResult found = checkFound(host.files, file);
    if (found.outcome != WriteOutcome::Written) {
        return found;
    }
    FileResult mayWrite = mayWriteFound(host.files, file);
    if (!mayWrite.ok()) {
        return WriteResult{WriteOutcome::CannotOpen, mayWrite};
    }
    if (file.info.exists() && !file.info.isRegular) {
        // A FIFO nobody reads is not waited for: it cannot be opened.
        const FileOpen opened =
            fileOpenAt(host.files, file.folder, file.base.c_str(), OpenAt::WriteDevice);
        return writeOpened(host, opened, lines, &file);
    }
    SignalHold hold(host.signals);
    WriteResult result = replaceRegular(host, file, lines, handOver);
    if (result.outcome == WriteOutcome::Written && handOver != nullptr) {
        FileResult taken = takeHandedOver(host, file, *handOver);
        if (!taken.ok()) {
            fileClose(host.files, *handOver);
            *handOver = -1;
            return WriteResult{WriteOutcome::WriteFailed, taken};
        }
    }
    return result;
}

// A folder that cannot be read or a name that cannot be removed leaves the
// leftover where it is, for the next run: nothing of this run's depends on it.
void removeLeftovers(const FileCalls& files, const NamedFile& file) {
    std::vector<std::string> names;
    const std::string prefix = "." + file.base + ".";
    if (!file.failure.ok() || !fileNamesAt(files, file.folder, prefix.c_str(), names).ok()) {
        return;
    }
    for (const std::string& name : names) {
        if (!isNewNameOf(file.base, name)) {
            continue;
        }
        const FileInfo info = fileInfoAt(files, file.folder, name.c_str());
        if (info.isLink || (info.isRegular && info.owner == fileRunningUser(files))) {
            fileRemoveAt(files, file.folder, name.c_str());
        }
    }
}
