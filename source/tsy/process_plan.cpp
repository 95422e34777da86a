// The process layer's seam: a real interpreter, or a test's record of what
// would have been started.
#include "process.h"

#include <fstream>
#include <iterator>

int runEntry(ProcessLayer& processes, std::string_view text) {
    if (!processes.simulate) {
        return runInterpreter(text, processEnvironment());
    }
    processes.started.emplace_back(text);
    if (!processes.watchFile.empty()) {
        std::ifstream in(processes.watchFile, std::ios::binary);
        processes.watched.emplace_back(std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>());
    }
    long number = static_cast<long>(processes.started.size());
    return number == processes.failAt ? -1 : 0;
}
