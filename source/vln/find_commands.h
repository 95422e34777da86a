// The find commands LL and FS, which set the edit cursor.
//
// Both select the first line of the list, from its head, that matches: LL a
// line that begins with the argument, FS one that holds it anywhere. Lines
// are compared where they lie, byte for byte; without option c the argument
// is upper-cased in place and each line's ASCII letters are folded while they
// are compared. The editor's find index (find_index.h) gives that line
// without scanning from the head each time; without it they scan. A find
// that matches nothing counts as not carried out and leaves the cursor past
// the last line.
#pragma once

#include "editor.h"

#include <span>

// An absent argument is a find that fails.
void locateLine(Editor& editor, std::span<char> argument);
void findString(Editor& editor, std::span<char> argument);
