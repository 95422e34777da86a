// The update loop: every line of the update file, echoed in detail mode and
// carried out in file order.
//
// The update file is read ahead in batches (as many lines as fit into a
// fifth of the loaded file's size beside what the run holds already, at
// least a few thousand finds), and the arguments of a batch's finds are
// looked for in one pass over the file before its first line is carried
// out, so that finds spread through a large file cost one scan a batch
// instead of one each. After a batch the find index drops its arguments and
// the memory the batch took goes back to the system. When there is no more
// memory for reading ahead, the lines read so far are carried out, and the
// rest are read ahead again.
#pragma once

#include "editor.h"

// Carries out every piece the reader gives; the caller checks reader.failure.
void runUpdateLines(Editor& editor, TextReader& reader);
