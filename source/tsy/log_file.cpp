// tsy's log: locked and loaded, made to hold the list, then appended to
// through the one descriptor the run keeps to.
#include "log_file.h"

#include "base/signal_hold.h"
#include "files/file_append.h"
#include "run/run_failure.h"
#include "text/safe_write.h"
#include "tsy_texts.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Names the log that a run holds, for the runs its entries start.
const char* const HELD_LOG_VARIABLE = "TSY_HELD_LOG";

[[noreturn]] void failLog(Host& host, const LogFile& log, LogFailure why,
                          const FileResult& failure) {
    failOnFile(host, TSY_NAME, TSY_LOG_FAILURES[static_cast<std::size_t>(why)], log.name,
               ExitCode::LogFailed, failure);
}

// Another run held the log all the time a run waits: no
// system reason says that, so no reason line follows.
[[noreturn]] void failLogInUse(Host& host, const LogFile& log) {
    consolePrint(host.console, TSY_LOG_IN_USE, log.name);
    throw ExitNow{ExitCode::LogFailed};
}

void lockLog(Host& host, const ProcessCalls& processes, LogFile& log) {
    const char* parent = processes.variable(processes.context, HELD_LOG_VARIABLE);
    const LockTaken taken = takeRunLock(host, log.name, log.lock, parent);
    if (taken.state == LockState::Nested) {
        // The run that started this one waits for it, so its lock never comes free.
        failLog(host, log, LogFailure::HeldByStartingRun, taken.failure);
    }
    if (taken.state == LockState::TimedOut) {
        failLogInUse(host, log);
    }
    if (taken.state == LockState::Refused) {
        failLog(host, log, LogFailure::CannotOpen, taken.failure);
    }
    const std::string held = heldLockText(host.files, log.lock);
    if (!held.empty()) {
        processes.setVariable(processes.context, HELD_LOG_VARIABLE, held);
    }
}

// A name that cannot be followed (another user's link in a sticky folder) is
// refused as for writing; a folder cannot become the log, and a device or
// FIFO is not a log whose entries could be read back. A log that is there but
// cannot be opened is not an empty one: the rewrite would drop its entries,
// and they would all run again. Each stops the run before anything runs.
void checkLog(Host& host, LogFile& log) {
    const NamedFile& file = log.lock.file;
    if (!file.failure.ok() && file.failure.error != ENOENT) {
        failLog(host, log, LogFailure::CannotOpen, file.failure);
    }
    if (file.info.isDirectory) {
        failLog(host, log, LogFailure::CannotOpen, FileResult{FileCall::Open, EISDIR});
    }
    if (file.own >= 0 || (file.info.exists() && !file.info.isRegular)) {
        failLog(host, log, LogFailure::CannotRead, FileResult{FileCall::Read, EINVAL});
    }
}

} // namespace

void loadLog(Host& host, const ProcessCalls& processes, LogFile& log, LineList& entries,
             bool announceMissing) {
    lockLog(host, processes, log);
    checkLog(host, log);
    if (!log.lock.file.info.exists()) {
        if (announceMissing) {
            consoleNote(host.console, TSY_LOG_WILL_BE_CREATED, log.name);
        }
        return;
    }
    const FileOpen opened = openFound(host.files, log.lock.file);
    InputFile in{host.files, opened.fd};
    if (in.fd < 0) {
        failLog(host, log, LogFailure::CannotRead, opened.failure);
    }
    TextReader reader;
    startReader(reader, host.files, in.fd);
    // A byte-order mark an editor saved is no part of the first entry; the
    // log is not its entries alone then, and is replaced before a record.
    skipByteOrderMark(reader);
    // A last line without a line end is an entry that ran, as in a log saved
    // by an editor; it is completed with a newline, and the log is written
    // back with its CR LF before the next record.
    loadLines(host, entries, reader, true);
    // Taking a read error for the end would run the entries after it again
    // and drop them from the log.
    if (!reader.failure.ok()) {
        failLog(host, log, LogFailure::CannotRead, reader.failure);
    }
}

namespace {

// The descriptor the replacement handed over becomes the one for the
// records; the lock stays where it is, beside the log.
void keepLogOpen(Host& host, LogFile& log, int fd) {
    if (log.fd >= 0) {
        fileRelease(host.files, log.fd);
    }
    log.fd = fd;
    const FileResult atEnd = fileSeekEnd(host.files, fd, log.size);
    if (!atEnd.ok()) {
        failLog(host, log, LogFailure::CannotWrite, atEnd);
    }
}

// Makes the log hold exactly the list: a log that tsy wrote is left alone,
// any other is replaced safely, which also proves it writable. Only the file
// that was found is written, and none when the name names another now.
void makeLogHoldTheList(Host& host, LogFile& log, const LineList& entries) {
    int fd = -1;
    const WriteResult written =
        replaceFound(host, log.lock.file, log.name, entries, WriteWay{}, &fd);
    const WriteOutcome outcome = written.outcome;
    const FileResult& error = written.failure;
    if (outcome == WriteOutcome::WriteFailed || outcome == WriteOutcome::Moved) {
        failLog(host, log, LogFailure::CannotWrite, error);
    }
    if (outcome != WriteOutcome::Written) {
        failLog(host, log, LogFailure::CannotOpen, error);
    }
    keepLogOpen(host, log, fd);
}

} // namespace

void prepareLog(Host& host, const ProcessCalls& processes, LogFile& log, const LineList& entries) {
    if (log.fd >= 0) {
        return;
    }
    makeLogHoldTheList(host, log, entries);
    if (!log.recording) {
        processes.ignoreInterrupts(processes.context, true);
        log.recording = true;
    }
}

// An entry may have put another file in the log's place (renamed one over
// it, removed it, made it a link): then nothing more is written, since the
// list is no longer what that file holds. One that wrote to the log made it
// other than the list, which is made so again.
void checkLogAfterEntry(Host& host, LogFile& log, const LineList& entries) {
    const FileResult still = stillFound(host.files, log.lock.file);
    if (!still.ok()) {
        failLog(host, log, LogFailure::CannotWrite, still);
    }
    if (fileInfoOf(host.files, log.fd).size != log.size) {
        makeLogHoldTheList(host, log, entries);
    }
}

namespace {

// Appends the record in one write and syncs it, with the signals that end
// a run held back. A record that cannot be made is cut off again, so no torn
// piece of it is ever read back as an entry that ran; where the cut fails,
// the log is replaced by the list of what was recorded, which leaves the
// torn piece out (and where even that fails, nothing more can be done: the
// run ends all the same).
FileResult appendRecord(Host& host, LogFile& log, const LineList& entries,
                        std::string_view record) {
    SignalHold hold(host.signals);
    FileResult recorded = fileWriteAll(host.files, log.fd, record.data(), record.size());
    if (recorded.ok()) {
        recorded = fileSyncData(host.files, log.fd);
    }
    if (!recorded.ok() && !fileCutBack(host.files, log.fd, log.size).ok()) {
        replaceFound(host, log.lock.file, log.name, entries, WriteWay{}, nullptr);
    }
    return recorded;
}

} // namespace

// The record is made without allocating: the entry has run, and a lack of
// memory now would leave it unrecorded, to run again.
void recordEntry(Host& host, LogFile& log, const LineList& entries, std::string_view entry) {
    char bytes[LINE_BUFFER_SIZE + 1];
    const std::size_t body = entry.size() - 1;
    std::memcpy(bytes, entry.data(), body);
    bytes[body] = '\r';
    bytes[body + 1] = '\n';
    const std::string_view record(bytes, body + 2);
    const FileResult recorded = appendRecord(host, log, entries, record);
    if (!recorded.ok()) {
        failLog(host, log, LogFailure::CannotWrite, recorded);
    }
    log.size += static_cast<long long>(record.size());
}

void closeLog(Host& host, const ProcessCalls& processes, LogFile& log) {
    if (log.recording) {
        processes.ignoreInterrupts(processes.context, false);
        log.recording = false;
    }
    if (log.fd >= 0) {
        fileRelease(host.files, log.fd);
    }
    log.fd = -1;
    releaseRunLock(host.files, log.lock);
}
