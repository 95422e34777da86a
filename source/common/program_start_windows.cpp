// Start-up of both programs on Windows: a closed standard handle makes
// console writes fail, which they do quietly, and there is no broken-pipe or
// file-size signal to ignore.
#include "program_start.h"

void prepareProcess() {}
