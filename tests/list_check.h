// The line list's invariants, checked for tests and fuzz targets alike.
#pragma once

#include "lines/line_list.h"

#include <string>
#include <string_view>
#include <utility>

// What is wrong with the list, or "" when its links, count, head, tail and
// text terminators all agree. Walks at most count + 1 nodes, so a cycle is
// reported, not followed.
std::string listFault(const LineList& list);

// Whether the bytes, loaded, are their text with CR LF line ends throughout,
// and with LF ends throughout (loadedAsCrLf and loadedAsLf): never when a
// Ctrl-Z cuts them short.
std::pair<bool, bool> lineEndsOf(std::string_view bytes);
