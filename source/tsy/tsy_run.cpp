// The run of tsy: command line, load the log, read the control file, run
// every new entry and record it in the log at once.
//
// The phases follow each other and never go back. The log is locked before
// it is loaded (run_lock.h), so a second run on it waits (at most 30
// seconds) and then sees what the first recorded. The control file is read
// whole before anything runs (control_file.h). When the first new entry is
// found, before it runs, the log is made to hold exactly the list, CR LF
// throughout (a log that tsy wrote is left as it is; any other is replaced
// safely, safe_write.h), which also proves it writable; each entry is then
// appended and synced as soon as its interpreter returns, before the next one
// runs. So a killed run runs at most the entry it was running again, and a
// run with nothing new touches no file.
#include "tsy_run.h"

#include "control_file.h"
#include "file_lock.h"
#include "process.h"
#include "run_failure.h"
#include "runner.h"
#include "safe_write.h"
#include "signal_hold.h"
#include "tsy_texts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Names the log that a run holds, for the runs its entries start.
const char* const HELD_LOG_VARIABLE = "TSY_HELD_LOG";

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

// A folder cannot become the log, and a device or FIFO is no log whose
// entries could be read back; both stop the run before anything runs.
void checkLogKind(Runner& runner) {
    FileStamp info = fileStampOf(runner.logName);
    if (info.folder) {
        failOnFile(*runner.host, "tsy", "\n\nCould not open log file %s for output.\n",
                   runner.logName, ExitCode::LogFailed, EISDIR);
    }
    if (info.known && !info.regular) {
        failOnFile(*runner.host, "tsy", "\n\nError reading file %s.\n", runner.logName,
                   ExitCode::LogFailed, EINVAL);
    }
}

void lockLog(Runner& runner) {
    const char* parent = std::getenv(HELD_LOG_VARIABLE);
    const LockState state = takeRunLock(*runner.host, runner.logName, runner.lock, parent);
    if (state == LockState::Nested) {
        // The run that started this one waits for it, so its lock never comes free.
        failOnFile(*runner.host, "tsy",
                   "\n\nLog file %s is in use by the update run that started this one.\n",
                   runner.logName, ExitCode::LogFailed, EBUSY);
    }
    if (state == LockState::TimedOut) {
        failOnFile(*runner.host, "tsy", "\n\nCould not open log file %s for output.\n",
                   runner.logName, ExitCode::LogFailed, EWOULDBLOCK);
    }
    if (runner.lock.fd >= 0) {
        passToChildren(HELD_LOG_VARIABLE, stampText(fileStampOpen(runner.lock.fd)));
    }
}

void loadLog(Runner& runner) {
    Host& host = *runner.host;
    checkLogKind(runner);
    lockLog(runner);
    int error = errno;
    if (runner.lock.fd < 0 && fileStampOf(runner.logName).known) {
        // A log that is there but cannot be opened is not an empty one: the
        // rewrite would drop its entries, and they would all run again.
        failOnFile(*runner.host, "tsy", "\n\nError reading file %s.\n", runner.logName,
                   ExitCode::LogFailed, error);
    }
    if (runner.lock.fd < 0) {
        consolePrint(host.console, "%s not found.  It will be created.\n", runner.logName);
        return;
    }
    TextReader reader;
    startReader(reader, host.files, runner.lock.fd);
    // A last line without a line end is an entry that ran, as in a log saved
    // by an editor; it is completed with a newline, and the log is written
    // back with its CR LF before the next record.
    loadLines(host, runner.entries, reader, true);
    // Taking a read error for the end would run the entries after it again
    // and drop them from the log.
    if (reader.failed) {
        failOnFile(*runner.host, "tsy", "\n\nError reading file %s.\n", runner.logName,
                   ExitCode::LogFailed, reader.error);
    }
    runLockLoaded(runner.lock);
    runner.expected = runner.entries.head;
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

// Makes the log hold exactly the list before the first new entry runs: a
// log that tsy wrote is left alone, any other is replaced safely
// (safe_write.h), which also proves it writable. It is then opened for the
// records that follow. With the folder locked, so that no other run can lock
// a new file first, a log that took the name anew is locked and the lock
// moves to it; a log that stayed as it was stays locked by the file that was
// loaded.
void openLogForRecords(Runner& runner) {
    Host& host = *runner.host;
    if (!lockRunFolder(host, runner.lock, runner.logName)) {
        failOnFile(host, "tsy", "\n\nCould not open log file %s for output.\n", runner.logName,
                   ExitCode::LogFailed, EWOULDBLOCK);
    }
    WriteOutcome outcome = replaceFile(host, runner.logName, runner.entries, false);
    int fd = outcome == WriteOutcome::Written ? fileOpenAppend(host.files, runner.logName) : -1;
    int error = errno;
    if (outcome == WriteOutcome::WriteFailed) {
        failOnFile(*runner.host, "tsy", "\n\nCould not write log file %s.\n", runner.logName,
                   ExitCode::LogFailed, error);
    }
    if (fd < 0) {
        failOnFile(*runner.host, "tsy", "\n\nCould not open log file %s for output.\n",
                   runner.logName, ExitCode::LogFailed, error);
    }
    if (runner.logFd >= 0) {
        ignoreKeyboardInterrupts(false);
    }
    if (runner.logFd >= 0 && runner.logFd != runner.lock.fd) {
        fileRelease(runner.logFd);
    }
    runner.logFd = fd;
    FileStamp opened = fileStampOpen(fd);
    if (runner.lock.fd < 0 || !sameFile(opened, fileStampOpen(runner.lock.fd))) {
        moveRunLock(runner.lock, fd);
        passToChildren(HELD_LOG_VARIABLE, stampText(opened));
    }
    releaseFolderLock(runner.lock);
    runner.logSize = fileSeekEnd(fd);
}

// An entry may have changed the log: put another file in its place (renamed
// one over it, made it a link) or written to it. The log holds the list
// alone, so it is made so again.
bool logChanged(const Runner& runner) {
    FileStamp open = fileStampOpen(runner.logFd);
    return !sameFile(open, fileStampOf(runner.logName)) || open.size != runner.logSize;
}

// Appends the record in one write and syncs it, with the signals that end
// a run held back. A record that cannot be made is cut off again, so no torn
// piece of it is ever read back as an entry that ran.
bool appendRecord(Runner& runner, const std::string& record) {
    Host& host = *runner.host;
    SignalHold hold;
    bool recorded = fileWriteAll(host.files, runner.logFd, record.data(), record.size()) &&
                    fileSyncData(host.files, runner.logFd);
    if (!recorded) {
        int error = errno;
        fileCutBack(runner.logFd, runner.logSize);
        errno = error;
    }
    return recorded;
}

// Records the entry, its newline as CR LF; a record that fails ends the run.
void recordEntry(Runner& runner, std::string_view entry) {
    std::string record(entry.substr(0, entry.size() - 1));
    record += "\r\n";
    if (!appendRecord(runner, record)) {
        failOnFile(*runner.host, "tsy", "\n\nCould not write log file %s.\n", runner.logName,
                   ExitCode::LogFailed, errno);
    }
    runner.logSize += static_cast<long long>(record.size());
}

void applyEntry(Runner& runner, std::string_view entry) {
    Console& console = runner.host->console;
    if (runner.logFd < 0) {
        openLogForRecords(runner);
        ignoreKeyboardInterrupts(true);
    }
    consolePrint(console, "Applying %s", entry);
    StartShortage shortage;
    const int status = runCommand(*runner.host, entry, shortage);
    if (status == START_SHORT_OF_RESOURCES) {
        // Nothing ran, and it says nothing about the entry: it stays
        // unrecorded, runs at the next start, and nothing more runs now.
        consolePrint(console, "Could not execute %s", entry);
        consoleReason(console, "tsy", shortage.program.c_str(), shortage.error);
        throw ExitNow{ExitCode::NoNodeMemory};
    }
    if (status == NO_INTERPRETER) {
        consolePrint(console, "Could not execute %s", entry);
    }
    runner.appliedCount++;
    if (logChanged(runner)) {
        openLogForRecords(runner);
    }
    recordEntry(runner, entry);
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
    runner.logName = args[1];
    loadLog(runner);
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
    if (runner.logFd >= 0) {
        ignoreKeyboardInterrupts(false);
    }
    if (runner.logFd >= 0 && runner.logFd != runner.lock.fd) {
        fileRelease(runner.logFd);
    }
    releaseRunLock(runner.lock);
    clearIndex(runner.index);
    return code;
}
