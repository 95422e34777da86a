// The process layer's seam: a real interpreter, or a test's record of what
// would have been started.
//
// The watched file is read with the C library's streams: this file is part of
// the programs too, and the C++ streams would bring their whole locale
// machinery into them, which every start would then pay for.
#include "process.h"

#include <cerrno>
#include <cstdio>

namespace {

// The file's bytes as they are now; empty when it cannot be read.
std::string bytesOf(const std::string& name) {
    std::string bytes;
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        return bytes;
    }
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(in);
    return bytes;
}

} // namespace

int runEntry(ProcessLayer& processes, std::string_view text, StartShortage& shortage) {
    if (!processes.simulate) {
        return runInterpreter(text, processEnvironment(), &shortage);
    }
    processes.started.emplace_back(text);
    if (processes.record != nullptr) {
        processes.record->push_back(FileEvent{FileChange::EntryStarted, {}, {}, std::string(text)});
    }
    if (!processes.watchFile.empty()) {
        processes.watched.push_back(bytesOf(processes.watchFile));
    }
    long number = static_cast<long>(processes.started.size());
    if (number == processes.shortAt) {
        shortage = StartShortage{"sh", EAGAIN};
        return START_SHORT_OF_RESOURCES;
    }
    return number == processes.failAt ? NO_INTERPRETER : 0;
}
