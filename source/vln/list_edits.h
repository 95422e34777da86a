// The edits of the editor's line list, the only way an update command
// changes it.
//
// Each operation changes the list and tells the find index (find_index.h)
// which line it changed, added or is about to take away, so that a find
// through the index and a scan from the head keep giving the same line
// whatever command made the change. A new
// edit command calls these and nothing below them. When memory runs out
// they print "Out of memory during update." and end the run: 10 for a
// node, 11 for a text; the list is then as it was.
#pragma once

#include "editor.h"

#include <string_view>

// Gives the line the text head + tail, in a block of exactly its size.
void changeLineText(Editor& editor, LineNode& node, std::string_view head, std::string_view tail);
// Links a new line of the text head + tail before or after the given one
// and returns it.
LineNode* insertLineBeside(Editor& editor, LineNode& beside, bool after, std::string_view head,
                           std::string_view tail);
// Unlinks the line and gives its text back.
void removeListLine(Editor& editor, LineNode& node);
