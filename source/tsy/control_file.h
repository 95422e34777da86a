// Reading the whole control file before the first entry runs.
//
// The name is found once, link by link (named_file.h), and the file it led
// to is opened once; a file that another file replaces by a rename meanwhile
// is still read whole as the version that was opened. It is read whole into
// memory; when it was changed while it was read (its size or modification or
// change time differ before and after, or it held other than its size), it
// is read again from its start through the same descriptor, so every line
// that runs is a line of one version of the file, never one stitched from an
// old and a new block. A file that is no regular file (a pipe) is read once
// as it comes.
#pragma once

#include "file_layer.h"

#include <string>

enum class ControlRead {
    Read,
    Unopened, // the file cannot be opened
    Failed,   // a read error, or the file kept changing
};

constexpr int CONTROL_READ_TRIES = 20;

ControlRead readControlFile(FileLayer& files, const char* name, std::string& bytes);
