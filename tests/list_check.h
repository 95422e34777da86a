// The line list's invariants, checked for tests and fuzz targets alike.
#pragma once

#include "lines/line_list.h"

#include <string>

// What is wrong with the list, or "" when its links, count, head, tail and
// text terminators all agree. Walks at most count + 1 nodes, so a cycle is
// reported, not followed.
std::string listFault(const LineList& list);
