// The runner's state: one Runner for the whole run of tsy.
//
// The file names, the list of entries (the log's, then those run in this
// invocation), the index beside it that answers containsLine, the control
// file as read, the line buffer, the count of entries run, and the log
// (log_file.h). Every part of the runner works on this record.
#pragma once

#include "control_file.h"
#include "entry_index.h"
#include "lines/line_list.h"
#include "lines/text_file.h"
#include "log_file.h"
#include "process_calls.h"
#include "run/host.h"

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
    bool controlChecked = false; // the control file was found to hold still
    LineBuffer controlLine;
    bool listOnly = false; // ",l": the new entries are listed, not run
    int appliedCount = 0;  // entries run (or listed)
    LogFile log;           // its name, lock, and the descriptor the entries are recorded through
};
