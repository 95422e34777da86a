// The test's file calls: each entry asks the plan whether this call fails,
// then makes the system's call and notes what it changed. One template
// (planned) stands in for every entry of the table; what sets an entry
// apart (which file it is made on, what it changes) follows from the types
// it takes, and the few entries that need more are named where they differ.
#include "file_faults.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Wraps the system's file calls so that a run does real file work while a FileFaults picks the
// calls that report failure. Every wrapper but releaseFile goes through failsHere, directly or by
// failsOn, which logs the call in seen and checks it against two separate counts. A planned
// failure returns without the system call, except in closeFile. The names map, filled by opened
// and cleared on close or release, lets calls on a descriptor be picked by file name. Changes that
// succeed go to record when one is set, and writeBegins reads seen back to place a failure.
FileFaults& plan(void* context) {
    return *static_cast<FileFaults*>(context);
}

// A descriptor missing from the map gets an empty name, which only a plan with an empty failName
// or refuseName can match.
std::string nameOf(FileFaults& faults, int fd) {
    auto found = faults.names.find(fd);
    return found == faults.names.end() ? std::string() : found->second;
}

// Whether the failure plan counts calls yet: always, or from the write of
// the bytes it waits for on (data: what a write writes).
bool countsFrom(FileFaults& faults, FileCall kind, std::string_view data) {
    if (!faults.failFromWrite.empty() && !faults.failWriteSeen) {
        faults.failWriteSeen = kind == FileCall::Write && data == faults.failFromWrite;
    }
    return faults.failFromWrite.empty() || faults.failWriteSeen;
}

// Notes the call and tells whether it is the one that fails (then errno is
// set). The refusal plan is counted on its own, and only for a call it may
// refuse.
bool failsHere(FileFaults& faults, FileCall kind, const char* entry, const std::string& name,
               std::string_view data, bool refusable) {
    faults.seen.push_back(SeenCall{kind, entry, name});
    if (refusable && (faults.refuseKinds & callBit(kind)) != 0 && faults.refuseAt != 0 &&
        name.ends_with(faults.refuseName) && ++faults.refuseCalls == faults.refuseAt) {
        errno = faults.refuseErrno;
        return true;
    }
    const bool counting = countsFrom(faults, kind, data);
    if (!counting || (faults.failKinds & callBit(kind)) == 0 || !name.ends_with(faults.failName)) {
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

// Notes a change in the plan's record, if it has one, with the inode of fd
// (-1: none) and, for what was just written there, where it was written.
// errno stays as it was.
void noteChange(FileFaults& faults, FileChange change, int fd, std::string_view folder,
                std::string_view name, std::string_view text = {}) {
#ifndef _WIN32
    if (faults.record == nullptr) {
        return;
    }
    // Taken before fstat and lseek, which may set errno themselves.
    const int error = errno;
    FileEvent event{change, std::string(folder), std::string(name), std::string(text)};
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        event.inode = static_cast<unsigned long long>(st.st_ino);
        // The offset after the write less the bytes written: 5 bytes put at offset 10 leave the
        // descriptor at 15, so at is 10. Without a text it is the current offset.
        event.at =
            static_cast<long long>(::lseek(fd, 0, SEEK_CUR)) - static_cast<long long>(text.size());
    }
    faults.record->push_back(std::move(event));
    errno = error;
#else
    (void)faults, (void)change, (void)fd, (void)folder, (void)name, (void)text;
#endif
}

// The file or folder a call is made on, by what it takes first: a
// descriptor (by the name it was opened by), a path, a name in an open
// folder (an empty one: the folder itself), or the folder alone; nothing for
// a buffer or the system's own handles.
std::string subjectOf(FileFaults& faults, int fd, const auto&...) {
    return nameOf(faults, fd);
}
std::string subjectOf(FileFaults&, const char* name, const auto&...) {
    return name;
}
std::string subjectOf(FileFaults&, const Folder*, const std::string& path, Folder&) {
    return path;
}
std::string subjectOf(FileFaults&, const Folder& folder, const char* name, const auto&...) {
    return *name == '\0' ? folder.path : std::string(name);
}
// The names of a folder: the prefix is no name.
std::string subjectOf(FileFaults&, const Folder& folder, const char*, std::vector<std::string>&) {
    return folder.path;
}
std::string subjectOf(FileFaults&, const Folder& folder) {
    return folder.path;
}
std::string subjectOf(FileFaults&, void*, const auto&...) {
    return std::string();
}

// Notes in the record what a call that went through changed, by what it
// took: a descriptor (with the bytes written to it), a path it opened (made:
// the descriptor it gave), a name it made in a folder, a name renamed or
// removed there, or the folder.
void noteDone(FileFaults& faults, FileChange change, int, int fd) {
    noteChange(faults, change, fd, {}, {});
}
void noteDone(FileFaults& faults, FileChange change, int, int fd, const char* data,
              std::size_t size) {
    noteChange(faults, change, fd, {}, {}, std::string_view(data, size));
}
void noteDone(FileFaults& faults, FileChange change, int made, const char* name, bool) {
    noteChange(faults, change, made, {}, name);
}
void noteDone(FileFaults& faults, FileChange change, int made, const Folder& folder,
              const char* name, OpenAt) {
    noteChange(faults, change, made, folder.path, name);
}
void noteDone(FileFaults& faults, FileChange change, int, const Folder& folder, const char* name,
              const auto&... to) {
    noteChange(faults, change, -1, folder.path, name, to...);
}
void noteDone(FileFaults& faults, FileChange change, int, const Folder& folder) {
    noteChange(faults, change, -1, folder.path, {});
}

// Whether two entries of the table are one.
template <auto Entry, auto Other> constexpr bool isEntry() {
    if constexpr (std::is_same_v<decltype(Entry), decltype(Other)>) {
        return Entry == Other;
    } else {
        return false;
    }
}

// What an entry changes on disk when it goes through, for the record;
// nothing for the others. Cutting back is not noted: only a failed append
// cuts back, and the runs that keep a record fail no call.
template <auto Entry> constexpr std::optional<FileChange> changeOf() {
    if constexpr (isEntry<Entry, &FileCalls::openWrite>() ||
                  isEntry<Entry, &FileCalls::truncate>()) {
        return FileChange::Emptied;
    } else if constexpr (isEntry<Entry, &FileCalls::openAt>()) {
        return FileChange::Created; // when it made the file
    } else if constexpr (isEntry<Entry, &FileCalls::writeAll>()) {
        return FileChange::Written;
    } else if constexpr (isEntry<Entry, &FileCalls::sync>() ||
                         isEntry<Entry, &FileCalls::syncData>()) {
        return FileChange::Synced;
    } else if constexpr (isEntry<Entry, &FileCalls::renameAt>()) {
        return FileChange::Renamed;
    } else if constexpr (isEntry<Entry, &FileCalls::removeAt>()) {
        return FileChange::Removed;
    } else if constexpr (isEntry<Entry, &FileCalls::syncFolder>()) {
        return FileChange::FolderSynced;
    }
    return std::nullopt;
}

#ifdef _WIN32
// The system's error code for the planned errno, as the file layer reads it back.
unsigned long systemError(int error) {
    const unsigned long ACCESS_DENIED = 5;
    const unsigned long GENERAL_FAILURE = 31;
    return error == EACCES ? ACCESS_DENIED : GENERAL_FAILURE;
}
#endif

// What an entry gives back when it fails, as the system's own does: a
// result that holds a failure of its kind with the planned error, else an
// answer with errno set to it.
template <typename Result, FileCall Kind> Result failedResult() {
    if constexpr (std::is_same_v<Result, FileResult>) {
        return failedCall(Kind);
    } else if constexpr (requires { Result{}.failure; }) {
        Result failed{};
        failed.failure = failedCall(Kind);
        return failed;
#ifdef _WIN32
    } else if constexpr (std::is_same_v<Result, unsigned long>) {
        return systemError(errno);
#endif
    } else {
        return -1;
    }
}

// Whether an entry's answer says it went through.
template <typename Result> bool wentThrough(const Result& result) {
    if constexpr (std::is_same_v<Result, FileResult>) {
        return result.ok();
    } else if constexpr (requires { result.failure; }) {
        return result.failure.ok();
    } else {
        return result >= 0;
    }
}

// Whether the name in the folder is missing, so that an open may make it.
bool missingAt(const Folder& folder, const char* name) {
    const FileInfo info = SYSTEM_FILE_CALLS.infoAt(nullptr, folder, name);
    return !info.exists() && info.failure.error == ENOENT;
}

// How the plan notes an open in a folder: the opens that make the new file
// and the lock file apart, which the replacement's own checks look for.
const char* openAtEntry(OpenAt how) {
    return how == OpenAt::CreateNew    ? "openAt new"
           : how == OpenAt::LockBeside ? "openAt lock"
                                       : "openAt";
}

// A name a template can take: the entry's, as the plan notes it.
template <std::size_t N> struct EntryName {
    char text[N];
    constexpr EntryName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// A close: the plan may fail it, but the descriptor is closed (and its name
// forgotten) all the same.
template <auto Entry> FileResult plannedClose(FileFaults& faults, bool fails, int fd) {
    faults.names.erase(fd);
    const FileResult planned = fails ? failedCall(FileCall::Close) : FileResult{};
    const FileResult closed = (SYSTEM_FILE_CALLS.*Entry)(nullptr, fd);
    return fails ? planned : closed;
}

// What sets a call apart before it is made: the name the plan notes it by,
// the bytes it writes (which a plan may wait for), whether it makes the file
// it opens, and whether the refusal plan may refuse it.
struct CallAhead {
    const char* entry = nullptr;
    std::string_view written;
    bool makes = true;
    bool refusable = true;
};

template <auto Entry, typename... Args> CallAhead aheadOf(const char* entry, const Args&... args) {
    CallAhead ahead;
    ahead.entry = entry;
    const auto taken = std::tie(args...);
    if constexpr (isEntry<Entry, &FileCalls::writeAll>()) {
        ahead.written = std::string_view(std::get<1>(taken), std::get<2>(taken));
    } else if constexpr (isEntry<Entry, &FileCalls::openAt>()) {
        const OpenAt how = std::get<2>(taken);
        ahead.entry = openAtEntry(how);
        ahead.makes =
            how == OpenAt::CreateNew ||
            (how == OpenAt::LockBeside && missingAt(std::get<0>(taken), std::get<1>(taken)));
    } else if constexpr (isEntry<Entry, &FileCalls::renameAt>()) {
        // A folder that refuses a rename refuses it over a file that is
        // there (a mount point, another device): a rename to a free name
        // goes through, as a run's copy taking a name of its own beside the
        // file does.
        ahead.refusable =
            SYSTEM_FILE_CALLS.infoAt(nullptr, std::get<0>(taken), std::get<2>(taken)).exists();
    }
    return ahead;
}

// After a call the system made: an open notes the name of its descriptor,
// and what the call changed goes into the record.
template <auto Entry, FileCall Kind, typename Result, typename... Args>
void noteMade(FileFaults& faults, const CallAhead& ahead, const std::string& name,
              const Result& result, const Args&... args) {
    int made = -1;
    if constexpr (Kind == FileCall::Open && std::is_same_v<Result, FileOpen>) {
        made = result.fd;
        if (made >= 0) {
            faults.names[made] = name;
        }
    }
    constexpr std::optional<FileChange> change = changeOf<Entry>();
    if constexpr (change.has_value()) {
        if (wentThrough(result) && ahead.makes) {
            noteDone(faults, *change, made, args...);
        }
    }
}

// Every entry of the table: the plan notes the call and may fail it, else
// the system's entry makes it. A call of no kind never fails, so no plan
// counts it (a release only forgets its descriptor's name).
template <auto Entry, FileCall Kind, EntryName Name, typename Result, typename... Args>
Result planned(void* context, Args... args) {
    FileFaults& faults = plan(context);
    if constexpr (Kind == FileCall::None) {
        if constexpr (isEntry<Entry, &FileCalls::release>()) {
            faults.names.erase(args...);
        }
        return (SYSTEM_FILE_CALLS.*Entry)(nullptr, args...);
    } else {
        const CallAhead ahead = aheadOf<Entry>(Name.text, args...);
        const std::string name = subjectOf(faults, args...);
        const bool fails =
            failsHere(faults, Kind, ahead.entry, name, ahead.written, ahead.refusable);
        if constexpr (Kind == FileCall::Close) {
            return plannedClose<Entry>(faults, fails, args...);
        } else {
            if (fails) {
                if constexpr (isEntry<Entry, &FileCalls::namesAt>()) {
                    std::get<2>(std::tie(args...)).clear();
                }
                return failedResult<Result, Kind>();
            }
            Result result = (SYSTEM_FILE_CALLS.*Entry)(nullptr, args...);
            noteMade<Entry, Kind>(faults, ahead, name, result, args...);
            return result;
        }
    }
}

// The planned entry of the table's entry of that type.
template <auto Entry, FileCall Kind, EntryName Name, typename Result, typename... Args>
constexpr auto plannedEntry(Result (*)(void*, Args...)) {
    return &planned<Entry, Kind, Name, Result, Args...>;
}

} // namespace

#define VT_PLANNED_FILE_CALL(name, kind, ...)                                                      \
    .name = plannedEntry<&FileCalls::name, FileCall::kind, #name>(decltype(FileCalls::name){}),

FileCalls faultyFileCalls(FileFaults& faults) {
    return FileCalls{.context = &faults, VT_FILE_CALLS(VT_PLANNED_FILE_CALL)};
}

#undef VT_PLANNED_FILE_CALL

FileCalls asAnotherUser(FileCalls calls) {
    calls.runningUser = [](void*) -> long {
        const long NOBODY = 65534;
        return SYSTEM_FILE_CALLS.runningUser(nullptr) == NOBODY ? NOBODY - 1 : NOBODY;
    };
    return calls;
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
        counted +=
            (faults.failKinds & callBit(call.kind)) != 0 && call.name.ends_with(faults.failName);
    }
    return counted;
}
