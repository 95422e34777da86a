// Fuzz target: a whole run of vln on a source and an update file.
//
// The input is an option byte (bit 0: case-sensitive, bit 1: detail, bit 2:
// run once more with one heap request failing, bit 3: with one file call
// failing, bit 4: the source repeated to some kilobytes, so that a source
// without a line end is one line of several pieces; with bit 5 too, to some
// hundred kilobytes, so that finds look through it as through a large file),
// then the source, then "\n====\n", then the update file. The target loads the source and runs the
// update lines itself, checking after every line that the list's links, count, head and tail agree,
// that no stored line exceeds 2047 characters and that the cursor holds a line of the list; the
// same run with every find scanning from the head must print the same. The list written out must be
// its texts with CR LF, and a whole in-process run of vln on the same files must write exactly that
// and end with 0, 1 or 13. A run with a fault must end with the fault's exit code, leave the source
// and the update file alone, and write either nothing or the whole output.
#include "console_capture.h"
#include "editor.h"
#include "file_faults.h"
#include "fuzz_support.h"
#include "list_check.h"
#include "memory_faults.h"
#include "replace_named.h"
#include "test_files.h"
#include "text/safe_write.h"
#include "update_dispatch.h"
#include "vln_run.h"

#include <functional>
#include <unistd.h>

namespace {

void checkList(const Editor& editor) {
    const LineList& list = editor.lines;
    FUZZ_CHECK(listFault(list).empty());
    bool cursorSeen = false;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        FUZZ_CHECK(lineLength(*node) <= LINE_PIECE_LIMIT);
        cursorSeen = cursorSeen || node == editor.cursor.current;
    }
    FUZZ_CHECK(!editor.cursor.found || cursorSeen);
}

std::string listBytes(const LineList& list) {
    std::string content;
    for (const LineNode* node = list.head; node != nullptr; node = nextLine(list, *node)) {
        content += lineText(list, *node);
    }
    return textModeBytes(content);
}

// Loads the source and runs every update line, checking the list after each;
// false when the source holds no line, so that no update line is run.
bool runLines(Editor& editor, const std::string& source, const std::string& update) {
    static TextReader reader;
    int fd = memoryFile(source);
    startReader(reader, editor.host->files, fd);
    loadLines(*editor.host, editor.lines, reader, false);
    close(fd);
    checkList(editor);
    if (editor.lines.count == 0) {
        return false;
    }
    fd = memoryFile(update);
    startReader(reader, editor.host->files, fd);
    LongLine longLine;
    while (readLine(reader, editor.commandLine)) {
        runUpdatePiece(editor, parsePiece(longLine, reader, editor.commandLine));
        checkList(editor);
    }
    close(fd);
    return true;
}

// Past this size a find chooses its first test of a place on samples of
// the file; a run of such a source takes some hundred times as long as a
// short one, so only one input in four is made that large.
constexpr std::size_t LARGE_SOURCE = 260u << 10;
constexpr std::size_t LONG_SOURCE = 5000;

const std::string& scratchFolder() {
    static ScratchFolder folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = input.find("\n====\n");
    std::string source = input.substr(0, split);
    if ((data[0] & 16) != 0 && !source.empty()) {
        const std::size_t size = (data[0] & 32) != 0 ? LARGE_SOURCE : LONG_SOURCE;
        const std::string once = source;
        while (source.size() < size) {
            source += once;
        }
    }
    const std::string update = split == std::string::npos ? "" : input.substr(split + 6);
    Host host;
    ConsoleCapture console; // the lines not carried out go to standard error
    captureConsole(host.console, console);
    Editor editor;
    editor.host = &host;
    editor.caseSensitive = (data[0] & 1) != 0;
    editor.detail = (data[0] & 2) != 0;
    const bool loaded = runLines(editor, source, update);
    const std::string expected = listBytes(editor.lines);

    // The same lines with every find scanning from the head: the find index
    // must give the same messages, counts and list.
    Host plainHost;
    ConsoleCapture plainConsole;
    captureConsole(plainHost.console, plainConsole);
    Editor plain;
    plain.host = &plainHost;
    plain.caseSensitive = editor.caseSensitive;
    plain.detail = editor.detail;
    plain.finds.off = true;
    runLines(plain, source, update);
    FUZZ_CHECK(plainConsole.output == console.output);
    FUZZ_CHECK(plainConsole.errors == console.errors);
    FUZZ_CHECK(plain.notExecuted == editor.notExecuted);
    FUZZ_CHECK(listBytes(plain.lines) == expected);

    const std::string folder = scratchFolder();
    const std::string listed = folder + "/listed.txt";
    FUZZ_CHECK(replaceNamed(host, listed.c_str(), editor.lines).outcome == WriteOutcome::Written);
    FUZZ_CHECK(readFile(listed) == expected);

    const std::string sourceName = folder + "/CONFIG.SYS";
    const std::string updateName = folder + "/config.upd";
    const std::string outputName = folder + "/output.txt";
    writeFile(sourceName, source);
    writeFile(updateName, update);
    unlink(outputName.c_str());
    std::string options =
        std::string(",") + (editor.caseSensitive ? "c" : "") + (editor.detail ? "d" : "");
    const char* args[] = {options.c_str(), sourceName.c_str(), updateName.c_str(),
                          outputName.c_str()};
    MemoryFaults counted;
    Host whole;
    whole.heap.calls = plannedMemoryCalls(counted);
    FileFaults wholeCalls;
    whole.files = faultyFileCalls(wholeCalls);
    ConsoleCapture wholeConsole;
    captureConsole(whole.console, wholeConsole);
    ExitCode code = runVln(whole, args);
    const ExitCode cleanCode = code;
    // A run removes its lock file at its end, whatever the end.
    const std::string lockName = folder + "/.output.txt.lock";
    FUZZ_CHECK(!fileExists(lockName));
    if (!loaded) {
        FUZZ_CHECK(code == ExitCode::SourceEmpty);
        FUZZ_CHECK(!fileExists(outputName));
    } else {
        FUZZ_CHECK(code ==
                   (editor.notExecuted == 0 ? ExitCode::Normal : ExitCode::SomeNotExecuted));
        FUZZ_CHECK(readFile(outputName) == expected);
    }
    const std::size_t pick = std::hash<std::string>{}(input);
    if ((data[0] & 4) != 0 && counted.requests > 0) {
        unlink(outputName.c_str());
        MemoryFaults refusing{
            .failAt = 1 + static_cast<long>(pick % static_cast<std::size_t>(counted.requests))};
        Host failing;
        failing.heap.calls = plannedMemoryCalls(refusing);
        captureConsole(failing.console, wholeConsole);
        code = runVln(failing, args);
        FUZZ_CHECK(!fileExists(lockName));
        FUZZ_CHECK(refusing.failedKind.has_value());
        FUZZ_CHECK(code == (refusing.failedKind == BlockKind::Node ? ExitCode::NoNodeMemory
                                                                   : ExitCode::NoTextMemory));
        FUZZ_CHECK(!fileExists(outputName));
    }
    if ((data[0] & 8) != 0) {
        unlink(outputName.c_str());
        Host failing;
        captureConsole(failing.console, wholeConsole);
        FileFaults failingCalls;
        failingCalls.failAt =
            1 + static_cast<long>(pick % static_cast<std::size_t>(wholeCalls.calls));
        failing.files = faultyFileCalls(failingCalls);
        code = runVln(failing, args);
        if (fileExists(outputName)) {
            // A failed close of a file that was read goes through; a failed sync of
            // the folder comes after the new file took the name, and is reported.
            FUZZ_CHECK(code == cleanCode || code == ExitCode::OutputUnwritable);
            FUZZ_CHECK(readFile(outputName) == expected);
        } else {
            FUZZ_CHECK(code == ExitCode::SourceUnreadable ||
                       (code == ExitCode::SourceEmpty && !loaded) ||
                       code == ExitCode::UpdateUnreadable || code == ExitCode::OutputUnwritable);
        }
        // A call that fails between making the lock file and holding it
        // leaves that empty file, which the next run takes over; one that
        // fails on its removal leaves it too.
        unlink(lockName.c_str());
    }
    FUZZ_CHECK(readFile(sourceName) == source && readFile(updateName) == update);
    FUZZ_CHECK(listFolder(folder) == (fileExists(outputName)
                                          ? "CONFIG.SYS config.upd listed.txt output.txt"
                                          : "CONFIG.SYS config.upd listed.txt"));
    return 0;
}
