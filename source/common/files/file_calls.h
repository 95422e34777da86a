// The table of the system's file calls the file layer makes, one entry a
// call, and the records they hand back.
//
// Every entry takes the table's context first; the system's own entries
// (SYSTEM_FILE_CALLS) ignore it and call the system. A run holds a copy of
// the table in its Host; a test copies the system's, replaces the entries it
// needs and points context at its own state. An entry fails with a
// FileResult, alone or in what it gives (FileOpen, FileRead, FileInfo, ...):
// its row's kind of call and the system's error, taken as the call failed.
// Only a platform's attribute calls, which its own side makes and reads,
// answer as the system does, with errno set to the reason.
#pragma once

#include "files/file_result.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What a file is and how it stood when it was looked at; failed when
// nothing could be learnt, with ENOENT when nothing is there (missingFile).
// Before any look it is a failed look with no reason: nothing is known.
struct FileInfo {
    FileResult failure{FileCall::Stat, 0};
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false; // only from fileInfoAt
    unsigned mode = 0;   // permission bits (Windows: read-only, hidden, system)
    long owner = -1;
    long group = -1;
    long links = 1; // hard links to the file
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;     // from a descriptor only, as the times
    long long modified = 0; // nanoseconds since 1970
    long long changed = 0;  // the status change time, where there is one (else 0)
    bool exists() const { return failure.ok(); }
};

// A look that found nothing of that name.
inline FileInfo missingFile() {
    return FileInfo{.failure = FileResult{FileCall::Stat, ENOENT}};
}

// An open folder: fd on POSIX systems; path where the system names files by
// path alone (Windows). A Folder closes itself.
struct Folder {
    int fd = -1;
    std::string path; // how it was reached: the path of its parts, joined
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
};

enum class OpenAt {
    ReadExisting,      // never a link, never blocking on a FIFO
    ReadWaiting,       // never a link; a FIFO waits for its writer
    ReadWriteExisting, // never a link, never blocking on a FIFO
    WriteExisting,     // not emptied (see fileTruncate); never a link
    WriteDevice,       // a device or FIFO, never a link; a FIFO nobody reads is not
                       // waited for but fails (ENXIO); then written as it is
    CreateNew,         // must not exist yet, not even as a link; owner-only until set
    LockBeside,        // read and write, made owner-only when missing; never a link, never
                       // blocking on a FIFO, never emptied
};

// The entries of the table, one row each: its name, the kind of call it is
// (what its failure is reported as, and what a test's fault plan counts it
// as; None: it never fails), what it gives back, and what it takes after the
// context. The table (FileCalls), the system's tables of both platforms and a
// test's fault layer are all made from these rows, so a new call is a row
// here and a function of that name on each platform's side.
// clang-format off
#define VT_FILE_CALLS_EVERYWHERE(X) \
    /* By path: an existing file for reading (never a folder); a file for \
       writing, emptied, created when create is set. */ \
    X(openRead, Open, FileOpen, const char* name) \
    X(openWrite, Open, FileOpen, const char* name, bool create) \
    X(duplicate, Open, FileOpen, int fd) \
    X(read, Read, FileRead, int fd, char* buffer, std::size_t size) \
    X(rewind, Read, FileResult, int fd) \
    /* All of it, or failed (ENOSPC where the system took none of it). */ \
    X(writeAll, Write, FileResult, int fd, const char* data, std::size_t size) \
    /* The system's answer as it is: a device, a pipe or a file system that \
       cannot sync fails with EINVAL or ENOTSUP (on Windows, what is no disk \
       file is taken as synced). */ \
    X(sync, Sync, FileResult, int fd) \
    X(syncData, Sync, FileResult, int fd) \
    X(truncate, Write, FileResult, int fd) \
    /* Sets the position to the end; the size there. */ \
    X(seekEnd, Stat, FileSize, int fd) \
    /* Cuts the file back to size and sets the position there. */ \
    X(cutBack, Write, FileResult, int fd, long long size) \
    /* Closes the descriptor even when it fails. */ \
    X(close, Close, FileResult, int fd) \
    /* Closes the descriptor of a file that another took the name of, whose \
       blocks the system frees at its last close: for a large file that takes \
       long, so a short-lived process of its own holds the file and frees it, \
       and this one need not wait. Closed here either way. */ \
    X(closeReplaced, Close, FileResult, int fd) \
    X(infoOf, Stat, FileInfo, int fd) \
    X(random, Random, FileResult, void* buffer, std::size_t size) \
    /* A folder that path names is opened into folder (path relative to from \
       when given); a final link is not followed. folder.path then names it \
       as it was reached. */ \
    X(openFolder, Open, FileResult, const Folder* from, const std::string& path, Folder& folder) \
    X(infoAt, Stat, FileInfo, const Folder& folder, const char* name) \
    /* The target of the link of that name, and into link what that very link \
       is (its owner above all), read in one step so the two cannot come from \
       two links. */ \
    X(linkTargetAt, Stat, FileLink, const Folder& folder, const char* name, FileInfo& link) \
    X(mayWriteAt, Stat, FileResult, const Folder& folder, const char* name) \
    X(openAt, Open, FileOpen, const Folder& folder, const char* name, OpenAt how) \
    X(renameAt, Rename, FileResult, const Folder& folder, const char* from, const char* to) \
    X(removeAt, Remove, FileResult, const Folder& folder, const char* name) \
    /* The system's answer as it is: a file system that cannot sync folders \
       fails with EINVAL or ENOTSUP. */ \
    X(syncFolder, SyncFolder, FileResult, const Folder& folder) \
    /* The names in the folder that begin with prefix, into names (emptied \
       first); failed when the folder cannot be read. */ \
    X(namesAt, Read, FileResult, const Folder& folder, const char* prefix, \
      std::vector<std::string>& names) \
    /* Locks an open file or folder for this open file alone; without wait, \
       fails with EWOULDBLOCK while another open file holds it. */ \
    X(lock, Lock, FileResult, int fd, bool wait) \
    /* Closes a file or folder that was open only to be locked or read. */ \
    X(release, None, void, int fd) \
    /* Asks the system to start writing the file's data to disk now, so that \
       the sync at the end has less left to wait for. Only a hint. */ \
    X(startWriteback, None, void, int fd) \
    /* The user whose rights the program runs with; -1 where there is none. */ \
    X(runningUser, None, long)

#ifdef _WIN32
#define VT_FILE_CALLS_OF_THE_PLATFORM(X) \
    /* A file's access list, owner and group, read from one handle and set on \
       another (GetSecurityInfo, SetSecurityInfo); the result is the system's \
       error code. Handles, identities and lists are the system's own. */ \
    X(getSecurity, Attributes, unsigned long, void* handle, unsigned long parts, void** owner, \
      void** group, void** list, void** descriptor) \
    X(setSecurity, Attributes, unsigned long, void* handle, unsigned long parts, void* owner, \
      void* group, void* list) \
    /* The read-only, hidden and system attributes of one handle's file set \
       on another's. */ \
    X(copyKeptAttributes, Attributes, FileResult, void* from, void* to)
#else
#define VT_FILE_CALLS_OF_THE_PLATFORM(X) \
    /* Owner and group, mode, and extended attributes, each by descriptor; \
       results as the system's fchown, fchmod and *xattr calls give them. */ \
    X(changeOwner, Attributes, int, int fd, long owner, long group) \
    X(changeMode, Attributes, int, int fd, unsigned mode) \
    X(listAttributes, Attributes, long, int fd, char* list, std::size_t size) \
    X(getAttribute, Attributes, long, int fd, const char* name, void* value, std::size_t size) \
    X(setAttribute, Attributes, int, int fd, const char* name, const void* value, \
      std::size_t size) \
    X(removeAttribute, Attributes, int, int fd, const char* name) \
    /* The permission bits a new file is made without (the umask). */ \
    X(newFileMask, None, unsigned) \
    /* The number of this process, and of its parent. */ \
    X(processId, None, long) \
    X(parentProcess, None, long)
#endif

#define VT_FILE_CALLS(X) VT_FILE_CALLS_EVERYWHERE(X) VT_FILE_CALLS_OF_THE_PLATFORM(X)
// clang-format on

// What the platform functions, named as the entries, answer for an entry
// that gives a result: as the system does, with errno set on failure. True or
// false for a FileResult; a descriptor or -1 for an open (FileOpen); a count
// or -1 for a read (FileRead); a size or -1 for the end of a file
// (FileSize); a link's target, empty when it cannot be read (FileLink). Any
// other entry's function gives the entry's own result.
template <typename Result> struct SystemAnswer { using Type = Result; };
template <> struct SystemAnswer<FileResult> { using Type = bool; };
template <> struct SystemAnswer<FileOpen> { using Type = int; };
template <> struct SystemAnswer<FileRead> { using Type = long; };
template <> struct SystemAnswer<FileSize> { using Type = long long; };
template <> struct SystemAnswer<FileLink> { using Type = std::string; };

// The system's function of an entry as the table holds it: an entry that
// gives a result makes it of the function's answer, failed with the row's
// kind and the error taken at once; any other function is the entry itself.
// Each platform's table is made of these (VT_SYSTEM_FILE_CALL).
template <FileCall Kind, typename Result, auto Function> struct SystemEntry {
    static constexpr auto entry = Function;
};
template <FileCall Kind, typename... Args, bool (*Function)(void*, Args...)>
struct SystemEntry<Kind, FileResult, Function> {
    static FileResult entry(void* context, Args... args) {
        return resultOf(Function(context, args...), Kind);
    }
};
template <FileCall Kind, typename... Args, int (*Function)(void*, Args...)>
struct SystemEntry<Kind, FileOpen, Function> {
    static FileOpen entry(void* context, Args... args) {
        const int fd = Function(context, args...);
        return fd >= 0 ? FileOpen{fd, FileResult{}} : FileOpen{-1, failedCall(Kind)};
    }
};
template <FileCall Kind, typename... Args, long (*Function)(void*, Args...)>
struct SystemEntry<Kind, FileRead, Function> {
    static FileRead entry(void* context, Args... args) {
        const long got = Function(context, args...);
        return got >= 0 ? FileRead{static_cast<std::size_t>(got), FileResult{}}
                        : FileRead{0, failedCall(Kind)};
    }
};
template <FileCall Kind, typename... Args, long long (*Function)(void*, Args...)>
struct SystemEntry<Kind, FileSize, Function> {
    static FileSize entry(void* context, Args... args) {
        const long long size = Function(context, args...);
        return size >= 0 ? FileSize{size, FileResult{}} : FileSize{0, failedCall(Kind)};
    }
};
template <FileCall Kind, typename... Args, std::string (*Function)(void*, Args...)>
struct SystemEntry<Kind, FileLink, Function> {
    static FileLink entry(void* context, Args... args) {
        std::string target = Function(context, args...);
        if (target.empty()) {
            return FileLink{std::string(), failedCall(Kind)};
        }
        return FileLink{std::move(target), FileResult{}};
    }
};
#define VT_SYSTEM_FILE_CALL(name, kind, result, ...)                                               \
    .name =                                                                                        \
        SystemEntry<FileCall::kind, result,                                                        \
                    static_cast<SystemAnswer<result>::Type (*)(void* __VA_OPT__(, ) __VA_ARGS__)>( \
                        name)>::entry,

#define VT_FILE_CALL_FIELD(name, kind, result, ...)                                                \
    result (*name)(void* context __VA_OPT__(, ) __VA_ARGS__);
struct FileCalls {
    void* context = nullptr;
    VT_FILE_CALLS(VT_FILE_CALL_FIELD)
};
#undef VT_FILE_CALL_FIELD

extern const FileCalls SYSTEM_FILE_CALLS;
