// A test's file calls: the system's, each passing first through a plan
// that counts the calls of the kinds it watches and fails the one numbered
// failAt as the system would (result -1, false or empty, errno failErrno).
// A second, separate plan (refuseKinds, refuseAt, refuseErrno) fails one
// more call, so that a test can first send a replacement down its in-place
// path and then fail a call there. With failName (refuseName) set, only
// calls on a file or folder whose name ends so are counted for that plan:
// "the write of the new file" (".new"). With failFromWrite set, that plan
// counts nothing before a write of exactly those bytes, the write itself
// counted first: "the write of the record of echo B" (failAt 1, CALL_WRITE)
// or "the sync after it" (failAt 1, CALL_SYNC). Every call is noted in seen, and with
// record set, what each call changed on disk is noted there (POSIX only).
#pragma once

#include "file_record.h"
#include "files/file_calls.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

// The kinds of calls a plan counts (failKinds, refuseKinds), as a set of
// the file layer's kinds of calls, one bit each.
constexpr unsigned callBit(FileCall kind) {
    return 1u << static_cast<unsigned>(kind);
}
constexpr unsigned CALL_OPEN = callBit(FileCall::Open); // opening or creating a file or folder
constexpr unsigned CALL_READ = callBit(FileCall::Read);
constexpr unsigned CALL_WRITE = callBit(FileCall::Write);
constexpr unsigned CALL_SYNC = callBit(FileCall::Sync);
constexpr unsigned CALL_CLOSE = callBit(FileCall::Close);
constexpr unsigned CALL_RENAME = callBit(FileCall::Rename);
// What a name or descriptor is: its kind, mode, link target, access.
constexpr unsigned CALL_STAT = callBit(FileCall::Stat);
// Apart from CALL_SYNC: it comes after the rename.
constexpr unsigned CALL_SYNC_FOLDER = callBit(FileCall::SyncFolder);
constexpr unsigned CALL_REMOVE = callBit(FileCall::Remove);
// Owner, group, mode and extended attributes.
constexpr unsigned CALL_ATTRIBUTES = callBit(FileCall::Attributes);
constexpr unsigned CALL_RANDOM = callBit(FileCall::Random); // the system's random source
constexpr unsigned CALL_LOCK = callBit(FileCall::Lock);     // locking (releasing never fails)
constexpr unsigned CALL_ALL_KINDS = ~0u;

// A call as the plan saw it: its kind, the entry of the table, and the file
// or folder it was made on (a descriptor's name is the one it was opened by).
struct SeenCall {
    FileCall kind;
    const char* entry;
    std::string name;
};

struct FileFaults {
    long failAt = 0; // 1-based number of the counted call that fails; 0: none
    long calls = 0;  // counted calls so far
    unsigned failKinds = CALL_ALL_KINDS;
    int failErrno = EIO;
    std::string failName;
    std::string failFromWrite;
    std::string failedOn;       // the name of the call that failed, once it has
    bool failWriteSeen = false; // the write of failFromWrite came
    long refuseAt = 0;
    long refuseCalls = 0;
    unsigned refuseKinds = 0;
    int refuseErrno = EACCES;
    std::string refuseName;
    FileRecord* record = nullptr;
    std::vector<SeenCall> seen;
    std::map<int, std::string> names; // the open descriptors' names
};

// The system's file calls through the plan, which must outlive them.
FileCalls faultyFileCalls(FileFaults& faults);

// The calls as a user other than this process's would make them: the
// running user is one who owns none of the files this process makes, so a
// test plays another user without root.
FileCalls asAnotherUser(FileCalls calls);

// How many counted calls came before the last replacement of a file began:
// before the last look at the name (the check that it still names the file
// found) that comes before the last new file is made beside it; -1 when no
// file was replaced.
long writeBegins(const FileFaults& faults);
