// The runner's state: one Runner for the whole run of tsy.
//
// The file names, the list of entries (the log's, then those run in this
// invocation), the index beside it that answers containsLine, the two line
// buffers and the count of entries run. Every part of the runner works on
// this record.
#pragma once

#include "entry_index.h"
#include "host.h"
#include "line_list.h"
#include "text_file.h"

struct Runner {
    Host* host = nullptr;
    const char* controlName = nullptr;
    const char* logName = nullptr;
    LineList entries;
    EntryIndex index;     // every entry of the list, found by its folded text, once made
    bool indexed = false; // the index is made; until then, lines are compared in order
    const LineNode* expected =
        nullptr; // the log entry the next control line is compared with first
    LineBuffer logLine;
    LineBuffer controlLine;
    int appliedCount = 0;
};
