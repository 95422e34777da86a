// Start-up of both programs on Windows: a closed standard handle makes
// console writes fail, which they do quietly, and there is no broken-pipe or
// file-size signal to ignore; a run ends by the ordinary exit.
#include "run/program_start.h"

#include <cstdlib>

void prepareProcess() {}

void endProcess(int code) {
    std::exit(code);
}
