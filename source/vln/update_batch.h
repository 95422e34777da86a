// The update loop: every line of the update file, echoed in detail mode and
// carried out in file order.
//
// The update file is read ahead as one batch (up to a quarter of the loaded
// file's size, or 16 MiB), and the arguments of its finds are looked for in
// one pass over the file before its first line is carried out, so that finds
// spread through a large file cost one scan instead of one each, however
// many there are. When there is no more memory for reading ahead, the
// lines read so far are carried out, and the rest are read ahead again.
#pragma once

#include "editor.h"

// Carries out every piece the reader gives; the caller checks reader.failed.
void runUpdateLines(Editor& editor, TextReader& reader);
