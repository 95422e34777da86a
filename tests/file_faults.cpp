// The test's file calls: each entry asks the plan whether this call fails,
// then makes the system's call and notes what it changed.
#include "file_faults.h"

#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

FileFaults& plan(void* context) {
    return *static_cast<FileFaults*>(context);
}

std::string nameOf(FileFaults& faults, int fd) {
    auto found = faults.names.find(fd);
    return found == faults.names.end() ? std::string() : found->second;
}

// Whether the failure plan counts calls yet: always, or from the write of
// the bytes it waits for on (data: what a write writes).
bool countsFrom(FileFaults& faults, FileCallKind kind, std::string_view data) {
    if (!faults.failFromWrite.empty() && !faults.failWriteSeen) {
        faults.failWriteSeen = kind == CALL_WRITE && data == faults.failFromWrite;
    }
    return faults.failFromWrite.empty() || faults.failWriteSeen;
}

// Notes the call and tells whether it is the one that fails (then errno is
// set). The refusal plan is counted on its own.
bool failsHere(FileFaults& faults, FileCallKind kind, const char* entry, const std::string& name,
               std::string_view data = {}) {
    faults.seen.push_back(SeenCall{kind, entry, name});
    if ((faults.refuseKinds & kind) != 0 && faults.refuseAt != 0 &&
        name.ends_with(faults.refuseName) && ++faults.refuseCalls == faults.refuseAt) {
        errno = faults.refuseErrno;
        return true;
    }
    const bool counting = countsFrom(faults, kind, data);
    if (!counting || (faults.failKinds & kind) == 0 || !name.ends_with(faults.failName)) {
        return false;
    }
    faults.calls++;
    if (faults.failAt != 0 && faults.calls == faults.failAt) {
        faults.failedOn = name;
        errno = faults.failErrno;
        return true;
    }
    return false;
}

bool failsOn(void* context, FileCallKind kind, const char* entry, int fd) {
    FileFaults& faults = plan(context);
    return failsHere(faults, kind, entry, nameOf(faults, fd));
}

// Notes a change in the plan's record, if it has one, with the inode of fd
// (-1: none) and, for what was just written there, where it was written.
// errno stays as it was.
void noteChange(FileFaults& faults, FileChange change, int fd, std::string_view folder,
                std::string_view name, std::string_view text = {}) {
#ifndef _WIN32
    if (faults.record == nullptr) {
        return;
    }
    const int error = errno;
    FileEvent event{change, std::string(folder), std::string(name), std::string(text)};
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        event.inode = static_cast<unsigned long long>(st.st_ino);
        event.at =
            static_cast<long long>(::lseek(fd, 0, SEEK_CUR)) - static_cast<long long>(text.size());
    }
    faults.record->push_back(std::move(event));
    errno = error;
#else
    (void)faults, (void)change, (void)fd, (void)folder, (void)name, (void)text;
#endif
}

int opened(FileFaults& faults, int fd, const std::string& name) {
    if (fd >= 0) {
        faults.names[fd] = name;
    }
    return fd;
}

int openRead(void* context, const char* name) {
    if (failsHere(plan(context), CALL_OPEN, "openRead", name)) {
        return -1;
    }
    return opened(plan(context), SYSTEM_FILE_CALLS.openRead(nullptr, name), name);
}

int openWrite(void* context, const char* name, bool create) {
    if (failsHere(plan(context), CALL_OPEN, "openWrite", name)) {
        return -1;
    }
    int fd = opened(plan(context), SYSTEM_FILE_CALLS.openWrite(nullptr, name, create), name);
    if (fd >= 0) {
        noteChange(plan(context), FileChange::Emptied, fd, {}, name);
    }
    return fd;
}

int duplicate(void* context, int fd) {
    if (failsOn(context, CALL_OPEN, "duplicate", fd)) {
        return -1;
    }
    return opened(plan(context), SYSTEM_FILE_CALLS.duplicate(nullptr, fd),
                  nameOf(plan(context), fd));
}

long readSome(void* context, int fd, char* buffer, std::size_t size) {
    if (failsOn(context, CALL_READ, "read", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.read(nullptr, fd, buffer, size);
}

bool rewindFile(void* context, int fd) {
    return !failsOn(context, CALL_READ, "rewind", fd) && SYSTEM_FILE_CALLS.rewind(nullptr, fd);
}

bool writeAll(void* context, int fd, const char* data, std::size_t size) {
    FileFaults& faults = plan(context);
    if (failsHere(faults, CALL_WRITE, "writeAll", nameOf(faults, fd),
                  std::string_view(data, size)) ||
        !SYSTEM_FILE_CALLS.writeAll(nullptr, fd, data, size)) {
        return false;
    }
    noteChange(plan(context), FileChange::Written, fd, {}, {}, std::string_view(data, size));
    return true;
}

bool syncFile(void* context, int fd) {
    if (failsOn(context, CALL_SYNC, "sync", fd) || !SYSTEM_FILE_CALLS.sync(nullptr, fd)) {
        return false;
    }
    noteChange(plan(context), FileChange::Synced, fd, {}, {});
    return true;
}

bool syncData(void* context, int fd) {
    if (failsOn(context, CALL_SYNC, "syncData", fd) || !SYSTEM_FILE_CALLS.syncData(nullptr, fd)) {
        return false;
    }
    noteChange(plan(context), FileChange::Synced, fd, {}, {});
    return true;
}

bool emptyFile(void* context, int fd) {
    if (failsOn(context, CALL_WRITE, "truncate", fd) || !SYSTEM_FILE_CALLS.truncate(nullptr, fd)) {
        return false;
    }
    noteChange(plan(context), FileChange::Emptied, fd, {}, {});
    return true;
}

long long seekEnd(void* context, int fd) {
    if (failsOn(context, CALL_STAT, "seekEnd", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.seekEnd(nullptr, fd);
}

// Cutting back is not noted in the record: only a failed append cuts back,
// and the runs that keep a record fail no call.
bool cutBack(void* context, int fd, long long size) {
    return !failsOn(context, CALL_WRITE, "cutBack", fd) &&
           SYSTEM_FILE_CALLS.cutBack(nullptr, fd, size);
}

// A failed close closes the descriptor all the same.
bool closeFile(void* context, int fd) {
    const bool fails = failsOn(context, CALL_CLOSE, "close", fd);
    plan(context).names.erase(fd);
    const int error = errno;
    const bool closed = SYSTEM_FILE_CALLS.close(nullptr, fd);
    if (fails) {
        errno = error;
    }
    return !fails && closed;
}

FileInfo infoOf(void* context, int fd) {
    if (failsOn(context, CALL_STAT, "infoOf", fd)) {
        return FileInfo{.failure = failedCall(FileCall::Stat)};
    }
    return SYSTEM_FILE_CALLS.infoOf(nullptr, fd);
}

bool randomBytes(void* context, void* buffer, std::size_t size) {
    return !failsHere(plan(context), CALL_RANDOM, "random", {}) &&
           SYSTEM_FILE_CALLS.random(nullptr, buffer, size);
}

bool openFolder(void* context, const Folder* from, const std::string& path, Folder& folder) {
    return !failsHere(plan(context), CALL_OPEN, "openFolder", path) &&
           SYSTEM_FILE_CALLS.openFolder(nullptr, from, path, folder);
}

FileInfo infoAt(void* context, const Folder& folder, const char* name) {
    if (failsHere(plan(context), CALL_STAT, "infoAt", name)) {
        return FileInfo{.failure = failedCall(FileCall::Stat)};
    }
    return SYSTEM_FILE_CALLS.infoAt(nullptr, folder, name);
}

std::string linkTargetAt(void* context, const Folder& folder, const char* name, FileInfo& link) {
    if (failsHere(plan(context), CALL_STAT, "linkTargetAt", name)) {
        return std::string();
    }
    return SYSTEM_FILE_CALLS.linkTargetAt(nullptr, folder, name, link);
}

bool mayWriteAt(void* context, const Folder& folder, const char* name) {
    const std::string named = *name == '\0' ? folder.path : std::string(name);
    return !failsHere(plan(context), CALL_STAT, "mayWriteAt", named) &&
           SYSTEM_FILE_CALLS.mayWriteAt(nullptr, folder, name);
}

// Whether the name in the folder is missing, so that an open may make it.
bool missingAt(const Folder& folder, const char* name) {
    const FileInfo info = SYSTEM_FILE_CALLS.infoAt(nullptr, folder, name);
    return !info.exists() && info.failure.error == ENOENT;
}

int openAt(void* context, const Folder& folder, const char* name, OpenAt how) {
    const char* entry = how == OpenAt::CreateNew    ? "openAt new"
                        : how == OpenAt::LockBeside ? "openAt lock"
                                                    : "openAt";
    if (failsHere(plan(context), CALL_OPEN, entry, name)) {
        return -1;
    }
    const bool makes =
        how == OpenAt::CreateNew || (how == OpenAt::LockBeside && missingAt(folder, name));
    int fd = opened(plan(context), SYSTEM_FILE_CALLS.openAt(nullptr, folder, name, how), name);
    if (fd >= 0 && makes) {
        noteChange(plan(context), FileChange::Created, fd, folder.path, name);
    }
    return fd;
}

// A folder that refuses a rename refuses it over a file that is there (a
// mount point, another device): a rename to a free name goes through, as a
// run's copy taking a name of its own beside the file does.
bool renameAt(void* context, const Folder& folder, const char* from, const char* to) {
    FileFaults& faults = plan(context);
    const long refuseAt = faults.refuseAt;
    if (!SYSTEM_FILE_CALLS.infoAt(nullptr, folder, to).exists()) {
        faults.refuseAt = 0;
    }
    const bool fails = failsHere(faults, CALL_RENAME, "renameAt", from);
    faults.refuseAt = refuseAt;
    if (fails || !SYSTEM_FILE_CALLS.renameAt(nullptr, folder, from, to)) {
        return false;
    }
    noteChange(plan(context), FileChange::Renamed, -1, folder.path, from, to);
    return true;
}

bool removeAt(void* context, const Folder& folder, const char* name) {
    if (failsHere(plan(context), CALL_REMOVE, "removeAt", name) ||
        !SYSTEM_FILE_CALLS.removeAt(nullptr, folder, name)) {
        return false;
    }
    noteChange(plan(context), FileChange::Removed, -1, folder.path, name);
    return true;
}

bool syncFolder(void* context, const Folder& folder) {
    if (failsHere(plan(context), CALL_SYNC_FOLDER, "syncFolder", folder.path) ||
        !SYSTEM_FILE_CALLS.syncFolder(nullptr, folder)) {
        return false;
    }
    noteChange(plan(context), FileChange::FolderSynced, -1, folder.path, {});
    return true;
}

bool namesAt(void* context, const Folder& folder, const char* prefix,
             std::vector<std::string>& names) {
    if (failsHere(plan(context), CALL_READ, "namesAt", folder.path)) {
        names.clear();
        return false;
    }
    return SYSTEM_FILE_CALLS.namesAt(nullptr, folder, prefix, names);
}

bool lockFile(void* context, int fd, bool wait) {
    return !failsOn(context, CALL_LOCK, "lock", fd) && SYSTEM_FILE_CALLS.lock(nullptr, fd, wait);
}

void releaseFile(void* context, int fd) {
    plan(context).names.erase(fd);
    SYSTEM_FILE_CALLS.release(nullptr, fd);
}

#ifdef _WIN32
// The system's error code for the planned errno, as the file layer reads it back.
unsigned long systemError(int error) {
    const unsigned long ACCESS_DENIED = 5;
    const unsigned long GENERAL_FAILURE = 31;
    return error == EACCES ? ACCESS_DENIED : GENERAL_FAILURE;
}

unsigned long getSecurity(void* context, void* handle, unsigned long parts, void** owner,
                          void** group, void** list, void** descriptor) {
    if (failsHere(plan(context), CALL_ATTRIBUTES, "getSecurity", {})) {
        return systemError(errno);
    }
    return SYSTEM_FILE_CALLS.getSecurity(nullptr, handle, parts, owner, group, list, descriptor);
}

unsigned long setSecurity(void* context, void* handle, unsigned long parts, void* owner,
                          void* group, void* list) {
    if (failsHere(plan(context), CALL_ATTRIBUTES, "setSecurity", {})) {
        return systemError(errno);
    }
    return SYSTEM_FILE_CALLS.setSecurity(nullptr, handle, parts, owner, group, list);
}

bool copyKeptAttributes(void* context, void* from, void* to) {
    return !failsHere(plan(context), CALL_ATTRIBUTES, "copyKeptAttributes", {}) &&
           SYSTEM_FILE_CALLS.copyKeptAttributes(nullptr, from, to);
}
#else
int changeOwner(void* context, int fd, long owner, long group) {
    if (failsOn(context, CALL_ATTRIBUTES, "changeOwner", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.changeOwner(nullptr, fd, owner, group);
}

int changeMode(void* context, int fd, unsigned mode) {
    if (failsOn(context, CALL_ATTRIBUTES, "changeMode", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.changeMode(nullptr, fd, mode);
}

long listAttributes(void* context, int fd, char* list, std::size_t size) {
    if (failsOn(context, CALL_ATTRIBUTES, "listAttributes", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.listAttributes(nullptr, fd, list, size);
}

long getAttribute(void* context, int fd, const char* name, void* value, std::size_t size) {
    if (failsOn(context, CALL_ATTRIBUTES, "getAttribute", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.getAttribute(nullptr, fd, name, value, size);
}

int setAttribute(void* context, int fd, const char* name, const void* value, std::size_t size) {
    if (failsOn(context, CALL_ATTRIBUTES, "setAttribute", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.setAttribute(nullptr, fd, name, value, size);
}

int removeAttribute(void* context, int fd, const char* name) {
    if (failsOn(context, CALL_ATTRIBUTES, "removeAttribute", fd)) {
        return -1;
    }
    return SYSTEM_FILE_CALLS.removeAttribute(nullptr, fd, name);
}
#endif

} // namespace

FileCalls faultyFileCalls(FileFaults& faults) {
    return FileCalls{
        .context = &faults,
        .openRead = openRead,
        .openWrite = openWrite,
        .duplicate = duplicate,
        .read = readSome,
        .rewind = rewindFile,
        .writeAll = writeAll,
        .sync = syncFile,
        .syncData = syncData,
        .truncate = emptyFile,
        .seekEnd = seekEnd,
        .cutBack = cutBack,
        .close = closeFile,
        .closeReplaced = closeFile,
        .infoOf = infoOf,
        .random = randomBytes,
        .openFolder = openFolder,
        .infoAt = infoAt,
        .linkTargetAt = linkTargetAt,
        .mayWriteAt = mayWriteAt,
        .openAt = openAt,
        .renameAt = renameAt,
        .removeAt = removeAt,
        .syncFolder = syncFolder,
        .namesAt = namesAt,
        .lock = lockFile,
        .release = releaseFile,
#ifdef _WIN32
        .getSecurity = getSecurity,
        .setSecurity = setSecurity,
        .copyKeptAttributes = copyKeptAttributes,
#else
        .changeOwner = changeOwner,
        .changeMode = changeMode,
        .listAttributes = listAttributes,
        .getAttribute = getAttribute,
        .setAttribute = setAttribute,
        .removeAttribute = removeAttribute,
#endif
    };
}

long writeBegins(const FileFaults& faults) {
    std::size_t created = faults.seen.size();
    for (std::size_t at = 0; at < faults.seen.size(); at++) {
        if (std::string_view(faults.seen[at].entry) == "openAt new") {
            created = at;
        }
    }
    if (created == faults.seen.size()) {
        return -1;
    }
    std::size_t begins = created;
    while (begins > 0 && std::string_view(faults.seen[begins].entry) != "infoAt") {
        begins--;
    }
    long counted = 0;
    for (std::size_t at = 0; at < begins; at++) {
        const SeenCall& call = faults.seen[at];
        counted += (faults.failKinds & call.kind) != 0 && call.name.ends_with(faults.failName);
    }
    return counted;
}
