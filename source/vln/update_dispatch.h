// One update line from parse to effect: classify the line in the command
// line buffer and run its command, or report it as unrecognized; and the
// count of the lines not carried out, each named on standard error.
#pragma once

#include "editor.h"
#include "update_parser.h"

// Why an update line was not carried out.
enum class NotCarriedOut {
    NotFound,            // a find matched no line
    NoLineSelected,      // an edit with no successful find before it
    NotInTheLine,        // CS: the string to change is not in the line, or not given
    UnrecognizedCommand, // the token is no command
    ResultTooLong,       // CS: the changed line would be longer than a line may be
};

// Counts the update line and writes "vln: UPDATE:N: LINE: REASON" to
// standard error, in every mode; LINE is the line as it stands in the update
// file (a long line's first piece), without its line end.
void countNotCarriedOut(Editor& editor, NotCarriedOut why);
// Clears found, counts the line and reports it, in every mode.
void reportUnrecognized(Editor& editor, const UpdateLine& line);
// Blank and comment lines do nothing.
void runUpdateLine(Editor& editor);
