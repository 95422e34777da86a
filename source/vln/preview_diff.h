// The preview (option p): the changes a run would make, as a unified diff.
//
// How it works: the list knows which of its lines are loaded ones still as
// loaded (their texts lie in the loaded block, numbered by their places) and
// which were changed or added, and the loaded file's text still lies whole
// in its block. So the file's lines and the output's are walked side by
// side, with no search: an output line made of exactly the pieces of one
// file line, as loaded and with the same line end, is common to both; the
// lines between two common ones are a change, trimmed of equal lines at its
// ends. Changes at most six lines apart share a hunk, each hunk has three
// lines of context around its changes, and every line is shown with the line
// end its file has or would get, so patch takes the diff as it takes one of
// diff -u.
#pragma once

#include "editor.h"

// Writes to standard output the diff of the source as it was loaded against
// the file the run would write; nothing when the two are the same. Needs the
// source loaded with its line ends kept (LineList.keepLineEnds).
void printPreview(Editor& editor);
