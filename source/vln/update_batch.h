// The update loop: every line of the update file, echoed in detail mode and
// carried out in file order.
//
// Lines are read ahead in batches of a few thousand, and the arguments of
// the batch's finds are looked for in one pass over the file before its
// first line is carried out, so that finds spread through a large file cost
// one scan instead of one each. Where no memory for reading ahead can be had,
// the lines are carried out as they are read.
#pragma once

#include "editor.h"

// Carries out every piece the reader gives; the caller checks reader.failed.
void runUpdateLines(Editor& editor, TextReader& reader);
