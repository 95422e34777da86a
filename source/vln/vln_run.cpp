// The run of vln: command line, load, update loop, write, summary.
//
// The phases follow each other and never go back. The output is locked
// before the source is loaded (run_lock.h), so a second run on the same
// output waits and then edits what the first one wrote. The source is read
// whole and closed before the update file is opened, and the output is
// written only after the last update line, so every failure before that
// leaves all files as they were; the output itself is replaced safely
// (safe_write.h). Each name is found once (named_file.h): the output when its
// lock is taken, and the run writes over the file found then or not at all.
// The lock (a lock file beside the output) is held until the run ends, after
// the new file has the name, so a run that was waiting then finds the new
// file and edits that. A preview (",p") takes the same steps but writes
// nothing: in place of the output it prints the changes the run would make
// (preview_diff.h).
#include "vln_run.h"

#include "editor.h"
#include "preview_diff.h"
#include "run/option_word.h"
#include "run/run_failure.h"
#include "text/safe_write.h"
#include "update_batch.h"
#include "vln_texts.h"

#include <cstring>

namespace {

void takeOptions(Editor& editor, const char* word) {
    for (const char* p = word + 1; *p != '\0'; p++) {
        if (*p == 'c' || *p == 'C') {
            editor.caseSensitive = true;
        } else if (*p == 'd' || *p == 'D') {
            editor.detail = true;
        } else if (*p == 'u' || *p == 'U') {
            editor.lineFeedOnly = true;
        } else if (*p == 'p' || *p == 'P') {
            editor.preview = true;
        } else if (*p != 'q' && *p != 'Q') { // q was taken before the banner
            consolePrint(editor.host->console, VLN_UNKNOWN_OPTION, *p);
        }
    }
}

void checkCommandLine(Editor& editor, std::span<const char* const> args) {
    std::size_t n = args.size() + 1; // counted with the program name
    if (n < 3 || n > 5) {
        editor.showUsage = true;
        return;
    }
    std::size_t first = 0;
    if (args[0][0] == ',') {
        if (n < 4) {
            editor.showUsage = true;
            return;
        }
        takeOptions(editor, args[0]);
        first = 1;
    } else if (n == 5) {
        editor.showUsage = true;
        return;
    }
    editor.sourceName = args[first];
    editor.updateName = args[first + 1];
    editor.outputName = args.size() > first + 2 ? args[first + 2] : editor.sourceName;
}

// An output held all the time a run waits is in use by another run, which
// no system reason says; one held by the tsy run whose entry this is (which
// waits for this run), or whose lock file may not be opened, is one that
// cannot be opened.
void lockOutput(Editor& editor) {
    Host& host = *editor.host;
    const LockTaken lock = takeRunLock(host, editor.outputName, editor.outputLock, nullptr);
    if (lock.state == LockState::TimedOut) {
        consolePrint(host.console, VLN_OUTPUT_IN_USE, editor.outputName);
        throw ExitNow{ExitCode::OutputUnwritable};
    }
    if (lock.state != LockState::Held) {
        failOnFile(host, VLN_NAME, VLN_CANNOT_OPEN_OUTPUT, editor.outputName,
                   ExitCode::OutputUnwritable, lock.failure);
    }
}

// A source that is the output by name is the file the output's lock found,
// so the output is written over the very file that was loaded.
FileOpen openSource(Editor& editor) {
    Host& host = *editor.host;
    if (std::strcmp(editor.sourceName, editor.outputName) == 0) {
        return openFound(host.files, editor.outputLock.file);
    }
    NamedFile source;
    return openNamed(host.files, editor.sourceName, source);
}

void loadSource(Editor& editor) {
    Host& host = *editor.host;
    const FileOpen opened = openSource(editor);
    InputFile source{host.files, opened.fd};
    if (source.fd < 0) {
        failOnFile(*editor.host, VLN_NAME, VLN_SOURCE_NOT_FOUND, editor.sourceName,
                   ExitCode::SourceUnreadable, opened.failure);
    }
    // A new output is as private as its source, as a copy of it would be.
    FileInfo info = fileInfoOf(host.files, source.fd);
    if (info.exists()) {
        editor.sourceMode = info.mode & 0777u;
        editor.sourceGroup = info.group;
    }
    TextReader reader;
    startReader(reader, host.files, source.fd);
    loadLines(host, editor.lines, reader, false);
    if (!reader.failure.ok()) {
        failOnFile(*editor.host, VLN_NAME, VLN_CANNOT_READ, editor.sourceName,
                   ExitCode::SourceUnreadable, reader.failure);
    }
}

void runUpdateFile(Editor& editor) {
    Host& host = *editor.host;
    NamedFile named;
    const FileOpen opened = openNamed(host.files, editor.updateName, named);
    InputFile update{host.files, opened.fd};
    if (update.fd < 0) {
        failOnFile(*editor.host, VLN_NAME, VLN_UPDATE_NOT_FOUND, editor.updateName,
                   ExitCode::UpdateUnreadable, opened.failure);
    }
    TextReader reader;
    startReader(reader, host.files, update.fd);
    skipByteOrderMark(reader);
    runUpdateLines(editor, reader);
    if (!reader.failure.ok()) {
        failOnFile(*editor.host, VLN_NAME, VLN_CANNOT_READ, editor.updateName,
                   ExitCode::UpdateUnreadable, reader.failure);
    }
}

void writeOutput(Editor& editor) {
    const WriteWay way{editor.detail, editor.lineFeedOnly, editor.sourceMode, editor.sourceGroup};
    const WriteResult written = replaceFound(*editor.host, editor.outputLock.file,
                                             editor.outputName, editor.lines, way, nullptr);
    const WriteOutcome outcome = written.outcome;
    const FileResult& error = written.failure;
    // A name that came to name another file meanwhile is not written at all.
    if (outcome == WriteOutcome::CannotOpen || outcome == WriteOutcome::Moved) {
        failOnFile(*editor.host, VLN_NAME, VLN_CANNOT_OPEN_OUTPUT, editor.outputName,
                   ExitCode::OutputUnwritable, error);
    }
    if (outcome == WriteOutcome::WriteFailed) {
        failOnFile(*editor.host, VLN_NAME, VLN_CANNOT_WRITE_OUTPUT, editor.outputName,
                   ExitCode::OutputUnwritable, error);
    }
}

void printSummaryBox(Editor& editor) {
    Console& console = editor.host->console;
    consolePrint(console, VLN_BOX_TOP);
    consolePrint(console, VLN_BOX_SIDE);
    consolePrint(console, VLN_BOX_COUNT, editor.notExecuted);
    consolePrint(console, VLN_BOX_SIDE);
    consolePrint(console, VLN_BOX_BOTTOM);
}

ExitCode run(Editor& editor, std::span<const char* const> args) {
    Host& host = *editor.host;
    host.console.quiet = optionWordHas(args, 'q');
    printBanner(host, VLN_NOTES.banner);
    showNotesIfAsked(host, args, VLN_NOTES);
    answerHelpIfAsked(host, args, VLN_HELP);
    checkCommandLine(editor, args);
    if (editor.showUsage) {
        printLines(host, VLN_USAGE);
        return ExitCode::Usage;
    }
    if (editor.detail) {
        consolePrint(host.console, editor.caseSensitive ? VLN_CASE_SENSITIVE : VLN_CASE_IGNORED);
    }
    lockOutput(editor);
    editor.lines.keepLineEnds = editor.preview;
    loadSource(editor);
    if (editor.lines.count == 0) {
        consolePrint(host.console, VLN_SOURCE_EMPTY);
        return ExitCode::SourceEmpty;
    }
    runUpdateFile(editor);
    if (!editor.preview) {
        writeOutput(editor);
    }
    if (editor.notExecuted != 0 && editor.detail) {
        printSummaryBox(editor);
    }
    if (editor.preview) {
        printPreview(editor);
    }
    return editor.notExecuted == 0 ? ExitCode::Normal : ExitCode::SomeNotExecuted;
}

} // namespace

// The lines and their texts lie in kept blocks of host.heap and are freed with it.
ExitCode runVln(Host& host, std::span<const char* const> args) {
    Editor editor;
    editor.host = &host;
    ExitCode code;
    try {
        code = run(editor, args);
    } catch (...) {
        code = exitOfFailure(host);
    }
    releaseRunLock(host.files, editor.outputLock);
    return code;
}
