// The run of tsy: command line, load the log, read the control file, run
// every new entry and record it in the log at once.
//
// The phases follow each other and never go back. The log is locked before
// it is loaded, so a second run on it waits (at most 30 seconds) and then
// sees what the first recorded. The control file is read whole before
// anything runs (control_file.h). When the first new entry is found, before
// it runs, the log is made to hold exactly the list, CR LF throughout, which
// also proves it writable; each entry is then appended and synced as soon as
// its interpreter returns, before the next one runs (log_file.h). So a killed
// run runs at most the entry it was running again, and a run with nothing
// new touches no file.
#include "tsy_run.h"

#include "control_file.h"
#include "log_file.h"
#include "process.h"
#include "run_failure.h"
#include "runner.h"
#include "tsy_texts.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Sizes the index once for every entry of the list and indexes them; a
// table that cannot be had counts as no memory for a node, at the first entry.
void indexEntries(Runner& runner) {
    const LineList& entries = runner.entries;
    runner.indexed = true;
    if (entries.count == 0) {
        return;
    }
    if (!indexReserve(runner.host->heap, runner.index, static_cast<std::size_t>(entries.count))) {
        reportNoMemory(*runner.host, 0, lineText(*entries.head), ExitCode::NoNodeMemory);
    }
    for (const LineNode* node = entries.head; node != nullptr; node = nextLine(entries, *node)) {
        indexAdd(runner.index, node);
    }
}

// The log is written in control order, so control line i is compared with
// log line i first; only where they differ is the index asked (and made, the
// first time), and the comparing goes on behind the entry it found.
bool containsLine(Runner& runner, std::string_view entry) {
    const LineNode* expected = runner.expected;
    if (expected != nullptr && sameEntry(lineText(*expected), entry)) {
        runner.expected = nextLine(runner.entries, *expected);
        return true;
    }
    if (!runner.indexed) {
        indexEntries(runner);
    }
    const LineNode* found = indexFind(runner.index, entry);
    if (found != nullptr) {
        runner.expected = nextLine(runner.entries, *found);
    }
    return found != nullptr;
}

// An entry with a NUL byte cannot be handed to an interpreter whole, so no
// interpreter is started for it.
int runCommand(Host& host, std::string_view entry, StartShortage& shortage) {
    if (entry.find('\0') != std::string_view::npos) {
        return NO_INTERPRETER;
    }
    return runEntry(host.processes, entry, shortage);
}

void addEntry(Runner& runner, std::string_view entry) {
    Host& host = *runner.host;
    if (runner.indexed && !indexMakeRoom(host.heap, runner.index)) {
        reportNoMemory(host, runner.entries.count, entry, ExitCode::NoNodeMemory);
    }
    appendLine(host, runner.entries, entry);
    if (runner.indexed) {
        indexAdd(runner.index, runner.entries.tail);
    }
}

void applyEntry(Runner& runner, std::string_view entry) {
    Host& host = *runner.host;
    prepareLog(host, runner.log, runner.entries);
    consolePrint(host.console, "Applying %s", entry);
    StartShortage shortage;
    const int status = runCommand(host, entry, shortage);
    if (status == START_SHORT_OF_RESOURCES) {
        // Nothing ran, and it says nothing about the entry: it stays
        // unrecorded, runs at the next start, and nothing more runs now.
        consolePrint(host.console, "Could not execute %s", entry);
        consoleReason(host.console, "tsy", shortage.program.c_str(), shortage.error);
        throw ExitNow{ExitCode::NoNodeMemory};
    }
    if (status == NO_INTERPRETER) {
        consolePrint(host.console, "Could not execute %s", entry);
    }
    runner.appliedCount++;
    checkLogAfterEntry(host, runner.log, runner.entries);
    recordEntry(host, runner.log, entry);
    addEntry(runner, entry);
}

// The piece as an entry: where it lies when it ends in a newline, else
// completed with one in the runner's line buffer.
std::string_view completedEntry(Runner& runner, std::string_view piece) {
    if (piece.back() == '\n') {
        return piece;
    }
    LineBuffer& line = runner.controlLine;
    std::memcpy(line.text, piece.data(), piece.size());
    line.length = static_cast<int>(piece.size());
    line.text[line.length] = '\0';
    completeLine(line);
    return std::string_view(line.text, static_cast<std::size_t>(line.length));
}

// Every piece of every line, completed, is an entry; those the log lacks run.
void scanControlFile(Runner& runner) {
    Host& host = *runner.host;
    std::string bytes;
    ControlRead read = readControlFile(host.files, runner.controlName, bytes);
    int error = errno;
    if (read == ControlRead::Unopened) {
        failOnFile(*runner.host, "tsy", "\n\nFile %s not found.\n", runner.controlName,
                   ExitCode::ControlUnreadable, error);
    }
    consolePrint(host.console, "Looking for updates...\n");
    // A line cut short by a read error is no line of the file: nothing runs.
    if (read == ControlRead::Failed) {
        failOnFile(*runner.host, "tsy", "\n\nError reading file %s.\n", runner.controlName,
                   ExitCode::ControlUnreadable, error);
    }
    TextInPlace text;
    startInPlace(text, bytes.data(), bytes.size());
    std::string_view line;
    while (nextLineInPlace(text, line)) {
        for (std::size_t at = 0; at < line.size(); at += LINE_PIECE_LIMIT) {
            const std::string_view entry =
                completedEntry(runner, line.substr(at, LINE_PIECE_LIMIT));
            if (!containsLine(runner, entry)) {
                applyEntry(runner, entry);
            }
        }
    }
}

ExitCode run(Runner& runner, std::span<const char* const> args) {
    Host& host = *runner.host;
    printBanner(host, TSY_NOTES.banner);
    showNotesIfAsked(host, args, TSY_NOTES);
    if (args.size() != 2) {
        for (int i = 0; i < TSY_USAGE_LINES; i++) {
            consolePrint(host.console, "%s", TSY_USAGE[i]);
        }
        return ExitCode::Usage;
    }
    runner.controlName = args[0];
    runner.log.name = args[1];
    loadLog(host, runner.log, runner.entries);
    runner.expected = runner.entries.head;
    scanControlFile(runner);
    if (runner.appliedCount == 0) {
        consolePrint(host.console, "No new updates found.\n");
        return ExitCode::NoNewUpdates;
    }
    consolePrint(host.console, "Updates complete.\n");
    return ExitCode::Normal;
}

} // namespace

ExitCode runTsy(Host& host, std::span<const char* const> args) {
    Runner runner;
    runner.host = &host;
    ExitCode code;
    try {
        code = run(runner, args);
    } catch (...) {
        code = exitOfFailure(host);
    }
    closeLog(runner.log);
    clearIndex(runner.index);
    return code;
}
