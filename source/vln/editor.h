// The editor's run state: one Editor for the whole run of vln.
//
// What the run works through (its host); the options, and whether the
// command line was found wrong (the usage text is shown); the count of
// update lines not carried out; the file names and the source's permission
// bits; the line list and the find index beside it; the two line buffers;
// the cursor that the finds set and the edit commands use; where the update
// file stands; and the lock on the output. Every part of the editor works on this record.
#pragma once

#include "find_index.h"
#include "lines/line_list.h"
#include "run/host.h"
#include "text/run_lock.h"
#include "text/text_file.h"

#include <string_view>

// The line the last find stopped at.
struct EditCursor {
    LineNode* current = nullptr; // does not own the node
    bool found = false;          // the last find succeeded and nothing cleared it since
    int lineIndex = 0;           // 0-based position counted by the last find
    int column = 0;              // 0-based offset of the match in current's text
};

// Where the update file stands: which of its lines is being carried out, as
// the standard-error line of one that is not names it.
struct UpdatePlace {
    int number = 0;         // 1-based; the pieces of a long line share one number
    bool continues = false; // the piece before was a whole piece without its line end
    std::string_view line;  // the line as read, its first piece without its line end
    LineBuffer firstPiece;  // a long line's first piece, kept for its later pieces
};

struct Editor {
    Host* host = nullptr;
    bool caseSensitive = false;
    bool detail = false;
    bool preview = false;      // option p: no file is written; the changes are shown as a diff
    bool lineFeedOnly = false; // option u: the output's lines end in LF, not CR LF
    bool showUsage = false;
    int notExecuted = 0;
    const char* sourceName = nullptr;
    const char* updateName = nullptr;
    const char* outputName = nullptr;
    unsigned sourceMode = 0600; // the source's permission bits, which a new output gets
    long sourceGroup = -1;      // the source's group: a new output of another has no group bits
    LineList lines;
    LineBuffer workLine;    // where CS builds the changed line
    LineBuffer commandLine; // the update line being handled
    EditCursor cursor;
    UpdatePlace place;  // the update line being handled
    RunLock outputLock; // one run at a time on the output, from load to write
    FindIndex finds;    // lets a find go on instead of scanning from the head
};
