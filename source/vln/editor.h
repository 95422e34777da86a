// The editor's run state: one Editor for the whole run of vln.
//
// What the run works through (its host); the options, and whether the
// command line was found wrong (the usage text is shown); the count of
// update lines not carried out; the file names and the source's permission
// bits; the line list and the find index beside it; the two line buffers;
// the cursor that the finds set and the edit commands use; and the lock on
// the output. Every part of the editor works on this record.
#pragma once

#include "files/run_lock.h"
#include "find_index.h"
#include "lines/line_list.h"
#include "lines/text_file.h"
#include "run/host.h"

// The line the last find stopped at.
struct EditCursor {
    LineNode* current = nullptr; // does not own the node
    bool found = false;          // the last find succeeded and nothing cleared it since
    int lineIndex = 0;           // 0-based position counted by the last find
    int column = 0;              // 0-based offset of the match in current's text
};

struct Editor {
    Host* host = nullptr;
    bool caseSensitive = false;
    bool detail = false;
    bool lineFeedOnly = false; // option u: the output's lines end in LF, not CR LF
    bool showUsage = false;
    int notExecuted = 0;
    const char* sourceName = nullptr;
    const char* updateName = nullptr;
    const char* outputName = nullptr;
    unsigned sourceMode = 0600; // the source's permission bits, which a new output gets
    LineList lines;
    LineBuffer workLine;    // where CS builds the changed line
    LineBuffer commandLine; // the update line being handled
    EditCursor cursor;
    RunLock outputLock; // one run at a time on the output, from load to write
    FindIndex finds;    // lets a find go on instead of scanning from the head
};
