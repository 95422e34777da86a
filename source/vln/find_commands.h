// The find commands LL and FS, which set the edit cursor.
//
// Both scan the list once from its head and stop at the first match: LL at a
// line that begins with the argument, FS at one that holds it anywhere. Lines
// are compared where they lie, byte for byte; without option c the argument
// is upper-cased in place and each line's ASCII letters are folded while they
// are compared. A find that matches nothing counts as not carried out and
// leaves the cursor past the last line.
#pragma once

#include "editor.h"

#include <span>

// An absent argument is a find that fails.
void locateLine(Editor& editor, std::span<char> argument);
void findString(Editor& editor, std::span<char> argument);
