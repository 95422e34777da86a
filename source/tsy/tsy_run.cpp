// The run of tsy: command line, load the log, read the control file, run
// every new entry and record it in the log at once.
//
// The phases follow each other and never go back. The log is locked before
// it is loaded, so a second run on it waits (at most 30 seconds) and then
// sees what the first recorded. The control file is read whole before
// anything runs, and read again before the first new entry runs, which runs
// only once two reads agree (control_file.h). Then, before that entry runs,
// the log is made to hold exactly the list, CR LF throughout, which also
// proves it writable; each entry is then appended and synced as soon as its
// interpreter returns, before the next one runs (log_file.h). So a killed run
// runs at most the entry it was running again, and a run with nothing new
// touches no file and reads the control file once.
// A listing (",l") takes the same steps up to the first new entry and then
// only shows each entry a run would apply: it runs nothing and writes no
// file. Under ",r" an entry whose interpreter ends with a status other than
// 0, or that no interpreter could be started for, is not recorded: it stays
// pending and runs again at the next start, and the run ends with exit 3.
#include "tsy_run.h"

#include "base/ascii_case.h"
#include "control_file.h"
#include "log_file.h"
#include "process_calls.h"
#include "run/option_word.h"
#include "run/run_failure.h"
#include "runner.h"
#include "tsy_texts.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Sizes the index once for every entry of the list and indexes them; no
// memory for the table counts as no memory for a node, at the first entry.
void indexEntries(Runner& runner) {
    const LineList& entries = runner.entries;
    runner.indexed = true;
    if (entries.count == 0) {
        return;
    }
    if (!indexReserve(runner.host->heap, runner.index, static_cast<std::size_t>(entries.count))) {
        reportNoMemory(*runner.host, 0, lineText(entries, *entries.head), ExitCode::NoNodeMemory);
    }
    for (const LineNode* node = entries.head; node != nullptr; node = nextLine(entries, *node)) {
        indexAdd(runner.index, entries, node);
    }
}

// The entry of the list equal to the given one, from the index (made the
// first time it is asked); nullptr when there is none.
const LineNode* findLogged(Runner& runner, std::string_view entry) {
    if (!runner.indexed) {
        indexEntries(runner);
    }
    return indexFind(runner.index, runner.entries, entry);
}

// The log is written in control order, so control line i is compared with
// log line i first; only where they differ is the index asked (and made, the
// first time), and the comparing goes on behind the entry it found.
bool containsLine(Runner& runner, std::string_view entry) {
    const LineNode* expected = runner.expected;
    if (expected != nullptr && sameEntry(lineText(runner.entries, *expected), entry)) {
        runner.expected = nextLine(runner.entries, *expected);
        return true;
    }
    const LineNode* found = findLogged(runner, entry);
    if (found != nullptr) {
        runner.expected = nextLine(runner.entries, *found);
    }
    return found != nullptr;
}

// Whether a line of one entry, its text and a newline, is byte for byte the
// log line that comes next, as nearly every line of a run with little new
// is: it is then in the log, told without making the entry. Otherwise the
// entry is made and looked for as any other.
bool nextInLog(Runner& runner, std::string_view text) {
    const LineNode* expected = runner.expected;
    if (expected == nullptr) {
        return false;
    }
    const std::string_view logged = lineText(runner.entries, *expected);
    if (logged.size() != text.size() + 1 || logged.back() != '\n' ||
        std::memcmp(logged.data(), text.data(), text.size()) != 0) {
        return false;
    }
    runner.expected = nextLine(runner.entries, *expected);
    return true;
}

// An entry with a NUL byte, or a piece of a line longer than one entry
// holds, cannot be handed to an interpreter whole, so no interpreter is
// started for it.
EntryRun runCommand(const ProcessCalls& processes, std::string_view entry, bool cut) {
    if (cut) {
        return startFailed(E2BIG);
    }
    if (entry.find('\0') != std::string_view::npos) {
        return startFailed(EINVAL);
    }
    return processes.runEntry(processes.context, entry);
}

void addEntry(Runner& runner, std::string_view entry) {
    Host& host = *runner.host;
    if (runner.indexed && !indexMakeRoom(host.heap, runner.index)) {
        reportNoMemory(host, runner.entries.count, entry, ExitCode::NoNodeMemory);
    }
    appendLine(host, runner.entries, entry);
    if (runner.indexed) {
        indexAdd(runner.index, runner.entries, runner.entries.tail);
    }
}

// A listing shows the entry and takes it into the list, so that a line that
// stands twice is listed once, as it would run once.
void listEntry(Runner& runner, std::string_view entry) {
    consolePrint(runner.host->console, TSY_PENDING, entry);
    runner.appliedCount++;
    addEntry(runner, entry);
}

// Under ",r": an entry that failed stays out of the log, so it runs again at
// the next start; it is kept apart so that it runs once in this one. A quiet
// run names it here, as it did not before it ran.
void keepPending(Runner& runner, std::string_view entry, const EntryRun& ran) {
    Host& host = *runner.host;
    if (ran.failure.ok()) {
        if (host.console.quiet) {
            consolePrint(host.console, TSY_APPLYING, entry);
        }
        consolePrint(host.console, TSY_EXIT_STATUS, ran.status);
    }
    runner.failedCount++;
    if (!indexMakeRoom(host.heap, runner.failedIndex)) {
        reportNoMemory(host, runner.failed.count, entry, ExitCode::NoNodeMemory);
    }
    appendLine(host, runner.failed, entry);
    indexAdd(runner.failedIndex, runner.failed, runner.failed.tail);
}

bool failedBefore(const Runner& runner, std::string_view entry) {
    return indexFind(runner.failedIndex, runner.failed, entry) != nullptr;
}

void applyEntry(Runner& runner, std::string_view entry, bool cut) {
    if (runner.listOnly) {
        listEntry(runner, entry);
        return;
    }
    Host& host = *runner.host;
    prepareLog(host, runner.processes, runner.log, runner.entries);
    consoleNote(host.console, TSY_APPLYING, entry);
    const EntryRun ran = runCommand(runner.processes, entry, cut);
    if (startShortOfResources(ran.failure)) {
        // Nothing ran, and it says nothing about the entry: it stays
        // unrecorded, runs at the next start, and nothing more runs now.
        consolePrint(host.console, TSY_CANNOT_EXECUTE, entry);
        consoleReason(host.console, TSY_NAME, ran.program.c_str(), failureReason(ran.failure));
        throw ExitNow{ExitCode::NoNodeMemory};
    }
    if (!ran.failure.ok()) {
        consolePrint(host.console, TSY_CANNOT_EXECUTE, entry);
    }
    runner.appliedCount++;
    checkLogAfterEntry(host, runner.log, runner.entries);
    if (runner.retryFailed && (!ran.failure.ok() || ran.status != 0)) {
        keepPending(runner, entry, ran);
        return;
    }
    recordEntry(host, runner.log, runner.entries, entry);
    addEntry(runner, entry);
}

// Before the first new entry runs, the control file is read again until two
// reads agree (control_file.h); a file that will not hold still runs
// nothing. True when it holds the bytes that are being compared, false when
// it came to hold others, which are then compared from the start.
bool controlHeldStill(Runner& runner) {
    Host& host = *runner.host;
    runner.controlChecked = true;
    if (!runner.control.regular) {
        return true;
    }
    bool held = true;
    for (;;) {
        ControlCheck check = checkControlFile(host.clock, runner.control);
        const FileResult& error = runner.control.failure;
        if (check == ControlCheck::Same) {
            closeControlFile(runner.control);
            return held;
        }
        if (check == ControlCheck::Failed) {
            failOnFile(host, TSY_NAME, TSY_CANNOT_READ, runner.controlName,
                       ExitCode::ControlUnreadable, error);
        }
        held = false;
    }
}

// Every piece of every line, completed, is an entry; those the log lacks
// run, but for the pieces of a line longer than one entry holds, which are
// taken as entries no interpreter can be started for. False when, before
// the first of them ran, the file turned out to hold other bytes than those
// compared.
bool runNewEntries(Runner& runner) {
    ControlLines lines;
    startControlLines(lines, runner.control.bytes);
    ControlLine line;
    while (nextControlLine(lines, line)) {
        if (line.text.size() < LINE_PIECE_LIMIT && nextInLog(runner, line.text)) {
            continue;
        }
        const std::size_t length = line.text.size() + (line.ended ? 1 : 0);
        const bool cut = line.text.size() > LINE_PIECE_LIMIT;
        for (std::size_t at = 0; at < length; at += LINE_PIECE_LIMIT) {
            const std::string_view entry = entryAt(runner.controlLine, line, at);
            if (containsLine(runner, entry) || failedBefore(runner, entry)) {
                continue;
            }
            if (!runner.controlChecked && !controlHeldStill(runner)) {
                return false;
            }
            applyEntry(runner, entry, cut);
        }
    }
    return true;
}

void scanControlFile(Runner& runner) {
    Host& host = *runner.host;
    runner.control.heap = &host.heap;
    ControlRead read = readControlFile(host.files, host.clock, runner.controlName, runner.control);
    const FileResult& error = runner.control.failure;
    if (read == ControlRead::Unopened) {
        failOnFile(host, TSY_NAME, TSY_CONTROL_NOT_FOUND, runner.controlName,
                   ExitCode::ControlUnreadable, error);
    }
    consoleNote(host.console, TSY_LOOKING);
    // A line cut short by a read error is not a line of the file: nothing runs.
    if (read == ControlRead::Failed) {
        failOnFile(host, TSY_NAME, TSY_CANNOT_READ, runner.controlName, ExitCode::ControlUnreadable,
                   error);
    }
    // Nothing has run yet when the bytes change: they are compared again
    // from the start, with the log as it was loaded.
    while (!runNewEntries(runner)) {
        runner.expected = runner.entries.head;
    }
    closeControlFile(runner.control);
}

// The option word before the two files: l lists what a run would apply
// now, r keeps a failed entry pending, q makes the run quiet (taken before
// the banner), in either case and in any order.
void takeOptions(Runner& runner, const char* word) {
    for (const char* p = word + 1; *p != '\0'; p++) {
        const char letter = asciiLower(*p);
        if (letter == 'l') {
            runner.listOnly = true;
        } else if (letter == 'r') {
            runner.retryFailed = true;
        } else if (letter != 'q') {
            consolePrint(runner.host->console, TSY_UNKNOWN_OPTION, *p);
        }
    }
}

// How the run ends once the control file is through.
ExitCode endOfRun(Runner& runner) {
    Console& console = runner.host->console;
    if (runner.appliedCount == 0) {
        consoleNote(console, TSY_NOTHING_NEW);
        return ExitCode::NoNewUpdates;
    }
    if (runner.failedCount > 0) {
        consolePrint(console, TSY_SOME_FAILED);
        return ExitCode::SomeFailed;
    }
    if (!runner.listOnly) {
        consoleNote(console, TSY_COMPLETE);
    }
    return ExitCode::Normal;
}

ExitCode run(Runner& runner, std::span<const char* const> args) {
    Host& host = *runner.host;
    host.console.quiet = optionWordHas(args, 'q');
    printBanner(host, TSY_NOTES.banner);
    showNotesIfAsked(host, args, TSY_NOTES);
    answerHelpIfAsked(host, args, TSY_HELP);
    const bool optionWord = args.size() == 3 && args[0][0] == ',';
    if (optionWord) {
        takeOptions(runner, args[0]);
    }
    if (args.size() != (optionWord ? 3u : 2u)) {
        printLines(host, TSY_USAGE);
        return ExitCode::Usage;
    }
    runner.controlName = args[args.size() - 2];
    runner.log.name = args[args.size() - 1];
    loadLog(host, runner.processes, runner.log, runner.entries, !runner.listOnly);
    runner.expected = runner.entries.head;
    scanControlFile(runner);
    return endOfRun(runner);
}

} // namespace

ExitCode runTsy(Host& host, const ProcessCalls& processes, std::span<const char* const> args) {
    Runner runner;
    runner.host = &host;
    runner.processes = processes;
    ExitCode code;
    try {
        code = run(runner, args);
    } catch (...) {
        code = exitOfFailure(host);
    }
    closeLog(host, runner.processes, runner.log);
    clearIndex(host.heap, runner.index);
    clearIndex(host.heap, runner.failedIndex);
    return code;
}
