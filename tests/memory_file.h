// A file that holds given bytes and lies in memory only, so that a test can
// load bytes through the text reader as a program loads a file.
#pragma once

#include <string_view>

// The descriptor of a new regular file holding the bytes, open for reading
// from its start; -1 when the system refuses. The caller closes it.
int memoryFile(std::string_view bytes);
