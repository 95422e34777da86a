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

enum FileCallKind : unsigned {
    CALL_OPEN = 1u << 0, // opening or creating a file or folder
    CALL_READ = 1u << 1,
    CALL_WRITE = 1u << 2,
    CALL_SYNC = 1u << 3,
    CALL_CLOSE = 1u << 4,
    CALL_RENAME = 1u << 5,
    CALL_STAT = 1u << 6,        // what a name or descriptor is: its kind, mode, link target, access
    CALL_SYNC_FOLDER = 1u << 7, // apart from CALL_SYNC: it comes after the rename
    CALL_REMOVE = 1u << 8,
    CALL_ATTRIBUTES = 1u << 9, // owner, group, mode and extended attributes
    CALL_RANDOM = 1u << 10,    // the system's random source
    CALL_LOCK = 1u << 11,      // locking (releasing never fails)
    CALL_ALL_KINDS = 0xFFFu,
};

// A call as the plan saw it: its kind, the entry of the table, and the file
// or folder it was made on (a descriptor's name is the one it was opened by).
struct SeenCall {
    FileCallKind kind;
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

// How many counted calls came before the last replacement of a file began:
// before the last look at the name (the check that it still names the file
// found) that comes before the last new file is made beside it; -1 when no
// file was replaced.
long writeBegins(const FileFaults& faults);
