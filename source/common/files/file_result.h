// What a file operation comes back with: nothing when it went well, else the
// call that failed and the system's reason for it. The reason is taken when
// the call fails, so no clean-up after it can change it.
#pragma once

#include <cerrno>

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
