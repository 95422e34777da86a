// The run of tsy: command line, load the log, scan the control file, run
// every new entry, rewrite the log.
//
// The phases follow each other and never go back. The log is read whole and
// closed before the first entry runs, and written only after the last one,
// through a new file renamed over it (safe_write.h), so every failure leaves
// the old log whole. An entry that ran but could not be logged runs again at
// the next start; an entry is never logged without having been handed to an
// interpreter.
#include "tsy_run.h"

#include "process.h"
#include "run_failure.h"
#include "runner.h"
#include "safe_write.h"
#include "tsy_texts.h"

#include <cerrno>

namespace {

// Prints the message about the file, then the system's reason on standard
// error.
[[noreturn]] void fail(Runner& runner, const char* format, const char* name, ExitCode code,
                       int error) {
    consolePrint(runner.host->console, format, {name});
    consoleReason(runner.host->console, "tsy", name, error);
    throw ExitNow{code};
}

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
    for (const LineNode* node = entries.head; node != nullptr; node = node->next) {
        indexAdd(runner.index, node);
    }
}

// True when an open failed because no file is there (a missing file or
// folder, or a folder where the file should be).
bool nothingThere(int error) {
    return error == ENOENT || error == ENOTDIR || error == EISDIR;
}

void loadLog(Runner& runner) {
    Host& host = *runner.host;
    ReadFile log{host.files, fileOpenRead(host.files, runner.logName)};
    if (log.fd < 0 && !nothingThere(errno)) {
        // A log that is there but cannot be opened is not an empty one: the
        // rewrite would drop its entries, and they would all run again.
        fail(runner, "\n\nError reading file %s.\n", runner.logName, ExitCode::LogUnwritable,
             errno);
    }
    if (log.fd < 0) {
        consolePrint(host.console, "%s not found.  It will be created.\n", {runner.logName});
        return;
    }
    TextReader reader;
    startReader(reader, host.files, log.fd);
    loadLines(host, runner.entries, reader, runner.logLine, true);
    // Taking a read error for the end would run the entries after it again
    // and drop them from the log.
    if (reader.failed) {
        fail(runner, "\n\nError reading file %s.\n", runner.logName, ExitCode::LogUnwritable,
             reader.error);
    }
    runner.expected = runner.entries.head;
}

// The log is written in control order, so control line i is compared with
// log line i first; only where they differ is the index asked (and made, the
// first time), and the comparing goes on behind the entry it found.
bool containsLine(Runner& runner, std::string_view entry) {
    const LineNode* expected = runner.expected;
    if (expected != nullptr && sameEntry(lineText(*expected), entry)) {
        runner.expected = expected->next;
        return true;
    }
    if (!runner.indexed) {
        indexEntries(runner);
    }
    const LineNode* found = indexFind(runner.index, entry);
    if (found != nullptr) {
        runner.expected = found->next;
    }
    return found != nullptr;
}

// An entry with a NUL byte cannot be handed to an interpreter whole, so no
// interpreter is started for it.
int runCommand(std::string_view entry) {
    if (entry.find('\0') != std::string_view::npos) {
        return -1;
    }
    return runInterpreter(entry, processEnvironment());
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

// Before the first entry runs, the log must be one that can be written at
// the end: a log the user may not write, or a link that may not be followed,
// ends the run with nothing run. It is looked at again when it is written.
void checkLogWritable(Runner& runner) {
    if (!canReplaceFile(*runner.host, runner.logName)) {
        fail(runner, "\n\nCould not open log file %s for output.\n", runner.logName,
             ExitCode::LogUnwritable, errno);
    }
}

void applyEntry(Runner& runner, std::string_view entry) {
    Console& console = runner.host->console;
    if (runner.appliedCount == 0) {
        checkLogWritable(runner);
    }
    consolePrint(console, "Applying %s", {entry});
    if (runCommand(entry) == -1) {
        consolePrint(console, "Could not execute %s", {entry});
    }
    runner.appliedCount++;
    addEntry(runner, entry);
}

void scanControlFile(Runner& runner) {
    Host& host = *runner.host;
    ReadFile control{host.files, fileOpenRead(host.files, runner.controlName)};
    if (control.fd < 0) {
        fail(runner, "\n\nFile %s not found.\n", runner.controlName, ExitCode::ControlUnopened,
             errno);
    }
    consolePrint(host.console, "Looking for updates...\n");
    TextReader reader;
    startReader(reader, host.files, control.fd);
    // A read error ends the scan as the end of the file does: the entries
    // not reached run at the next start.
    while (readLine(reader, runner.controlLine)) {
        completeLine(runner.controlLine);
        std::string_view entry(runner.controlLine.text,
                               static_cast<std::size_t>(runner.controlLine.length));
        if (!containsLine(runner, entry)) {
            applyEntry(runner, entry);
        }
    }
}

void writeLog(Runner& runner) {
    WriteOutcome outcome = replaceFile(*runner.host, runner.logName, runner.entries, false);
    int error = errno;
    if (outcome == WriteOutcome::CannotOpen) {
        fail(runner, "\n\nCould not open log file %s for output.\n", runner.logName,
             ExitCode::LogUnwritable, error);
    }
    if (outcome == WriteOutcome::WriteFailed) {
        fail(runner, "\n\nCould not write log file %s.\n", runner.logName, ExitCode::LogUnwritable,
             error);
    }
}

ExitCode run(Runner& runner, std::span<const char* const> args) {
    Host& host = *runner.host;
    printBanner(host, TSY_NOTES.banner);
    showNotesIfAsked(host, args, TSY_NOTES);
    if (args.size() != 2) {
        for (int i = 0; i < TSY_USAGE_LINES; i++) {
            consolePrint(host.console, "%s", {TSY_USAGE[i]});
        }
        return ExitCode::Usage;
    }
    runner.controlName = args[0];
    runner.logName = args[1];
    loadLog(runner);
    scanControlFile(runner);
    if (runner.appliedCount == 0) {
        consolePrint(host.console, "No new updates found.\n");
        return ExitCode::NoNewUpdates;
    }
    writeLog(runner);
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
    clearIndex(runner.index);
    return code;
}
