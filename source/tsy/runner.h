// The runner's state: one Runner for the whole run of tsy.
//
// What the run works through (its host) and the calls that run an entry;
// the control file's name, its bytes as read and whether they were read
// again before the first new entry ran; the list of entries (the log's,
// then those run or listed in this invocation) and how containsLine looks
// an entry up in it (the log entry of the same place first, then an index
// made the first time it is asked); the buffer an entry is completed in;
// whether this run only lists, and whether an entry that fails stays
// pending (with those that failed, so that one which stands twice runs
// once); the counts of entries run and failed; and the log
// (log_file.h), with its name and lock. Every part of the runner works on
// this record.
#pragma once

#include "control_file.h"
#include "entry_index.h"
#include "lines/line_list.h"
#include "log_file.h"
#include "process_calls.h"
#include "run/host.h"
#include "text/text_file.h"

struct Runner {
    Host* host = nullptr;
    ProcessCalls processes = SYSTEM_PROCESS_CALLS; // how an entry is run
    const char* controlName = nullptr;
    LineList entries;
    EntryIndex index;     // every entry of the list, found by its folded text, once made
    bool indexed = false; // the index is made; until then, lines are compared in order
    const LineNode* expected =
        nullptr; // the log entry the next control line is compared with first
    ControlFile control;
    bool controlChecked = false; // read again until two reads agreed (control_file.h)
    LineBuffer controlLine;
    bool listOnly = false;    // ",l": the new entries are listed, not run
    bool retryFailed = false; // ",r": an entry that fails is not recorded and runs again
    LineList failed;          // under ",r", the entries that failed in this run
    EntryIndex failedIndex;   // the failed entries, found by their folded text
    int appliedCount = 0;     // entries run (or listed)
    int failedCount = 0;      // entries that failed and were not recorded
    LogFile log;              // its name, lock, and the descriptor the entries are recorded through
};
