// One update line from parse to effect: classify the line in the command
// line buffer and run its command, or report it as unrecognized.
#pragma once

#include "editor.h"
#include "update_parser.h"

// Clears found, counts the line and reports it, in every mode.
void reportUnrecognized(Editor& editor, const UpdateLine& line);
// Blank and comment lines do nothing.
void runUpdateLine(Editor& editor);
