// tsy's log: one file for the whole run, from the lock to the last record.
//
// The name is found once, link by link (named_file.h), when the log is
// locked (run_lock.h); that file is loaded, and when the first new entry
// comes it is made to hold exactly the list (left as it is when tsy wrote it,
// else replaced safely, safe_write.h), and the file that then has the name is
// kept open for the records. Each record is appended and synced through that
// descriptor, never through the name. After every entry the name is looked
// at in its folder: when it names another file (or none) now, nothing more is
// written anywhere and the run ends with "Could not write log file"; when an
// entry wrote to the log itself, the log is made to hold the list again. From
// the first entry to the end of the run the keyboard's interrupt ends the
// command that runs, not the run.
#pragma once

#include "lines/line_list.h"
#include "process_calls.h"
#include "run/host.h"
#include "text/run_lock.h"

#include <string_view>

struct LogFile {
    const char* name = nullptr;
    RunLock lock;           // lock.file: the file the name was found to be
    int fd = -1;            // open for the records from the first new entry on; -1 before
    long long size = 0;     // the bytes recorded so far, where the next record goes
    bool recording = false; // from the first entry on: the keyboard's interrupt is ignored
};

// Locks the log and loads its entries into the list; ends the run (ExitNow)
// when the log cannot be used; whether a run that started this one holds
// it is read from the environment through processes. A missing log is an empty list, said so when
// announceMissing is set.
void loadLog(Host& host, const ProcessCalls& processes, LogFile& log, LineList& entries,
             bool announceMissing);
// Before an entry runs: the log holds exactly the list and is open for the
// record. Ends the run with exit 13 when it cannot be made so.
void prepareLog(Host& host, const ProcessCalls& processes, LogFile& log, const LineList& entries);
// After an entry ran: the name must still name the log, which must hold only
// what was recorded (else it is made to hold the list again).
void checkLogAfterEntry(Host& host, LogFile& log, const LineList& entries);
// Appends the entry (a completed piece: at most LINE_BUFFER_SIZE bytes, the
// last its newline), its newline as CR LF, and syncs it; a record that fails
// is cut off again (where that fails, the log is replaced by entries, the
// list of what was recorded) and ends the run with exit 13.
void recordEntry(Host& host, LogFile& log, const LineList& entries, std::string_view entry);
// Gives up the descriptors, the lock and the interrupt scope.
void closeLog(Host& host, const ProcessCalls& processes, LogFile& log);
