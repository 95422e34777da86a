// What a file, lock, name or process operation comes back with: nothing
// when it went well, else the call that failed and the system's reason for
// it. The reason is taken when the call fails, so no clean-up after it can
// change it. Every failure of the file layer, of a run's lock, of finding a
// name and of starting an interpreter is one of these, and the reason line a
// failed run ends with is made from it (failureReason).
#pragma once

#include "console/common_texts.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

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
    Lock,  // taking a lock another holds, or one that would be waited for in vain
    Start, // starting an interpreter for an entry
};

struct FileResult {
    FileCall call = FileCall::None;
    int error = 0; // the system's error number (errno) of the call that failed
    // A failure of the file layer's own, which no system call gives: the
    // name has come to name another file than the one the run found and
    // keeps to (the call is the look that showed it).
    bool nameMoved = false;
    bool ok() const { return call == FileCall::None; }
    explicit operator bool() const { return ok(); }
};

// The look at a name showed another file than the one found, or none.
inline FileResult nameMovedFailure() {
    return FileResult{FileCall::Stat, 0, true};
}

// The reason in words, for the reason line: the file layer's own for its
// own failure, else the system's text for the error of the call that failed;
// a result that failed nothing, or failed with no error number, has none.
inline const char* failureReason(const FileResult& failure) {
    if (failure.nameMoved) {
        return COMMON_NAME_MOVED;
    }
    return failure.call != FileCall::None && failure.error != 0 ? std::strerror(failure.error)
                                                                : COMMON_UNKNOWN_ERROR;
}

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

// Where an open file ends now: its size there, or why it could not be told.
struct FileSize {
    long long size = 0;
    FileResult failure;
};

// The target a link names, or why it could not be read.
struct FileLink {
    std::string target;
    FileResult failure;
};
