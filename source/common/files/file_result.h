// What a file operation comes back with: nothing when it went well, else the
// call that failed and the system's reason for it. The reason is taken when
// the call fails, so no clean-up after it can change it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>

// A failure of the file layer's own, which no system call gives: a name has
// come to name another file than the one the run found and keeps to.
constexpr int NAME_MOVED = -1;

// The reason in words: the system's text for an error number, the file
// layer's own for its own failures.
inline const char* failureReason(int error) {
    if (error == NAME_MOVED) {
        return "renamed or replaced during the run";
    }
    return error != 0 ? std::strerror(error) : "Unknown error";
}

enum class FileCall : unsigned char {
    None, // nothing failed
    Open,
    Read,
    Write,
    Sync,
    Close,
    Rename,
    Remove,
    Stat,
    SyncFolder,
    Attributes,
    Random,
    Lock, // releasing never fails
};

struct FileResult {
    FileCall call = FileCall::None;
    int error = 0;
    bool ok() const { return call == FileCall::None; }
    explicit operator bool() const { return ok(); }
};

// The call failed just now: errno holds the system's reason.
inline FileResult failedCall(FileCall call) {
    return FileResult{call, errno};
}
// As the table's entry answered: true, or failed just now with errno.
inline FileResult resultOf(bool done, FileCall call) {
    return done ? FileResult{} : failedCall(call);
}

// What one read brought: the count of bytes (0 at the end of the file), or
// why it failed.
struct FileRead {
    std::size_t count = 0;
    FileResult failure;
};

// An open file's descriptor, or -1 and why it could not be opened.
struct FileOpen {
    int fd = -1;
    FileResult failure;
};

// As an open just answered: a descriptor, or -1 with errno.
inline FileOpen openedAs(int fd) {
    return fd >= 0 ? FileOpen{fd, FileResult{}} : FileOpen{-1, failedCall(FileCall::Open)};
}
