// Helpers of the fault sweeps.
#include "sweep_support.h"

#include <cstring>

#include "console_capture.h"
#include "files/path_names.h"
#include "test_files.h"
#include "text/safe_write.h"
#include "text/text_file.h"

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

// Turns folders into maps from name to bytes, runs a program in this process against planned
// failures, and judges what a failed file call left on disk. A sweep needs the folder's state
// saved first; it then calls runInProcess once per fault, lets writeFaultDamage compare the folder
// with the saved state and the clean run's, and calls restore so that the next run starts from the
// same files. Differences are reported as text, and "" means there are none.
FolderState folderState(const std::string& path) {
    FolderState state;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                state[name] = readFile(path + "/" + name);
            }
        }
        closedir(dir);
    }
    return state;
}

// The new names come last and each entry starts with a blank: going from {a: 1, b: 2} to {b: 3, c:
// 4} gives " missing a changed b new c".
std::string stateChanges(const FolderState& expected, const FolderState& actual) {
    std::string changes;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            changes += " missing " + name;
        } else if (found->second != bytes) {
            changes += " changed " + name;
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) {
            changes += " new " + name;
        }
    }
    return changes;
}

std::vector<std::string> piecesOf(const std::string& path) {
    const FileCalls& files = SYSTEM_FILE_CALLS;
    std::vector<std::string> pieces;
    int fd = fileOpenRead(files, path.c_str()).fd;
    if (fd < 0) {
        return pieces;
    }
    TextReader reader;
    startReader(reader, files, fd);
    LineBuffer buffer;
    while (readLine(reader, buffer)) {
        pieces.emplace_back(buffer.text, static_cast<std::size_t>(buffer.length));
    }
    close(fd);
    return pieces;
}

// The format must hold a "%s": without one, find gives npos and replace throws std::out_of_range.
std::string withName(const char* format, const std::string& name) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, name);
}

void SweepFolder::restore() const {
    // The loop walks a finished snapshot, so removing files does not disturb the reading of the
    // folder.
    for (const auto& [name, bytes] : folderState(folder.path)) {
        if (before.count(name) == 0) {
            std::remove((folder / name).c_str());
        }
    }
    for (const auto& [name, bytes] : before) {
        writeFile(folder / name, bytes);
    }
}

std::string reasonLine(const char* program, const std::string& name, int error) {
    return std::string(program) + ": " + name + ": " + std::strerror(error) + "\n";
}

ExitCode callProgram(const ProgramRun& program, Host& host, const ProcessCalls& processes,
                     std::span<const char* const> args) {
    return program.starting != nullptr ? program.starting(host, processes, args)
                                       : program.plain(host, args);
}

SweepRun runInProcess(ProgramRun program, const std::vector<std::string>& args, MemoryFaults memory,
                      FileFaults faults, const ProcessPlan& processes, NewFaults* news) {
    SweepRun run;
    run.memory = memory;
    run.host.heap.calls = plannedMemoryCalls(run.memory);
    run.faults = std::move(faults);
    // Under a plan for operator new the system's file calls are made, so that
    // what the file plan keeps of the calls allocates nothing in the run.
    run.host.files = news == nullptr ? faultyFileCalls(run.faults) : SYSTEM_FILE_CALLS;
    run.processes = processes;
    run.host.clock = plannedClock(run.clock); // a wait before the first entry passes at once
    ConsoleCapture console;
    captureConsole(run.host.console, console);
    // Room enough that what the test keeps of a run allocates nothing in it.
    constexpr std::size_t KEPT = 1 << 20;
    console.output.reserve(KEPT);
    console.errors.reserve(KEPT);
    run.clock.slept.reserve(64);
    run.processes.started.reserve(64);
    run.processes.steps.reserve(64);
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    const ProcessCalls processCalls = plannedProcesses(run.processes);
    planNew(news);
    run.code = callProgram(program, run.host, processCalls, argv);
    planNew(nullptr);
    run.host.console = Console{}; // the capture and the plans stay behind here
    run.host.clock = SYSTEM_CLOCK_CALLS;
    run.host.heap.calls = SYSTEM_MEMORY_CALLS;
    run.host.files = SYSTEM_FILE_CALLS;
    run.output = std::move(console.output);
    run.errors = std::move(console.errors);
    return run;
}

const SweptKind SWEPT_KINDS[11] = {
    {"open/create", CALL_OPEN}, {"read", CALL_READ},
    {"write", CALL_WRITE},      {"sync", CALL_SYNC},
    {"close", CALL_CLOSE},      {"rename", CALL_RENAME},
    {"stat", CALL_STAT},        {"folder sync", CALL_SYNC_FOLDER},
    {"remove", CALL_REMOVE},    {"attributes", CALL_ATTRIBUTES},
    {"random", CALL_RANDOM},
};

const Refusal IN_PLACE_REFUSALS[5] = {
    {CALL_OPEN, EACCES, "open/create refused (EACCES)"},
    {CALL_OPEN, EPERM, "open/create refused (EPERM)"},
    {CALL_RENAME, EBUSY, "rename refused (EBUSY)"},
    {CALL_RENAME, EXDEV, "rename refused (EXDEV)"},
    {CALL_RENAME, EPERM, "rename refused (EPERM)"},
};

std::set<int> openDescriptors() {
    std::set<int> open;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return open;
    }
    while (const dirent* entry = readdir(listing)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(listing)) {
            open.insert(fd);
        }
    }
    closedir(listing);
    return open;
}

int closeLeftOpen(const std::set<int>& before) {
    int closed = 0;
    for (int fd : openDescriptors()) {
        if (before.count(fd) == 0) {
            close(fd);
            closed++;
        }
    }
    return closed;
}

FolderState withoutLockFileOfFailedCall(FolderState state, const SweepRun& run) {
    const std::string& failed = run.faults.failedOn;
    if (failed.ends_with(".lock")) {
        state.erase(baseOf(failed));
    }
    return state;
}

bool isCopyOf(const std::string& name, const std::string& target) {
    return name.starts_with("." + target + ".") &&
           (name.ends_with(".new") || name.ends_with(".kept"));
}

namespace {

// The state without copies of the new file beside the target; how many there were.
FolderState withoutCopies(FolderState state, const std::string& target, const std::string& text,
                          int& copies) {
    copies = 0;
    for (auto it = state.begin(); it != state.end();) {
        // Only a copy with the whole new text is taken out; a partly written one stays in the
        // state and later shows as a new file.
        if (isCopyOf(it->first, target) && it->second == text) {
            copies++;
            it = state.erase(it);
        } else {
            ++it;
        }
    }
    return state;
}

} // namespace

std::string writeFaultDamage(const FailedCall& call, const SweepFolder& files,
                             const std::string& target, bool wentThrough) {
    const FolderState& before = files.before;
    const FolderState now = withoutLockFileOfFailedCall(folderState(files.folder.path), call.run);
    const std::string& text = call.after.at(target);
    int copies = 0;
    FolderState rest = withoutCopies(now, target, text, copies);
    if (wentThrough) {
        bool copyMayStay = call.kind == CALL_REMOVE && copies == 1;
        return copies == 0 || copyMayStay ? stateChanges(call.after, rest)
                                          : " copy left " + std::to_string(copies);
    }
    // A folder's sync fails only after the new file took the name, or just
    // before an in-place rewrite, which it then stops.
    if (call.kind == CALL_SYNC_FOLDER && copies == 0 && stateChanges(call.after, now).empty()) {
        return "";
    }
    auto torn = rest.find(target);
    bool isTorn = call.inPlace && torn != rest.end() && text.starts_with(torn->second);
    if (copies == 0 && !(isTorn && call.opensRefused)) {
        return stateChanges(before, now);
    }
    // A torn in-place rewrite: the target holds a beginning of the new text.
    if (!isTorn || copies > 1) {
        return " copy left beside a file that is not a torn rewrite";
    }
    rest[target] = before.at(target);
    return stateChanges(before, rest);
}
