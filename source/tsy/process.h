// Running one entry through the command interpreter and waiting for it.
//
// The entry's text, its final newline included, is handed to the interpreter
// behind its command switch: on POSIX systems as one argument, so no command
// string is put together and no shell of ours parses it; on Windows in the one
// command line a program gets, after the quoted program name, the switch and
// one blank. The interpreter inherits the environment, the standard input,
// output and error and the working folder. Each platform has its own side of
// this layer (process_posix.cpp, process_windows.cpp); the choice of
// interpreter is a function of its own so that tests can give it any
// environment. The runner reaches runInterpreter through its ProcessCalls
// (process_calls.h).
#pragma once

#include "files/file_result.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

// The variables that decide which interpreter runs an entry; nullptr when
// a variable is not set.
struct Environment {
    const char* comspec = nullptr;
    const char* path = nullptr;
};

// One program that can run an entry, the switch that precedes the entry and
// the name it is started under (its argument zero).
struct Interpreter {
    std::string program;
    std::string option;
    std::string argumentZero;
};

// The environment of this process.
Environment processEnvironment();

// The interpreters to try for an entry, in order. COMSPEC counts only when
// it is an absolute path: a relative one would start whatever file of that
// name lies in the current folder. On POSIX systems: the program that COMSPEC
// names, with "/c", when it is an executable regular file; then every
// executable "sh" in the folders of PATH in order, with "-c" and started as
// "sh" (the system's default path when PATH is not set). The current folder
// is searched only where PATH names it; an empty element of PATH is passed
// over. On Windows: the program COMSPEC names, with "/c", when it names a
// file; then cmd.exe in the system folder; then cmd.exe in each folder of
// PATH (separated by ';'), all with "/c".
std::vector<Interpreter> chooseInterpreters(const Environment& environment);

// What running an entry came to. Once an interpreter ran: its completion
// status (0 and up), failure ok. Else failure says why none ran, as a failed
// start (FileCall::Start) with its reason: no interpreter could be started
// (none found, none that may be run, no room for its arguments), or the
// system lacked the resources to start one now (startShortOfResources: a
// process limit, memory, file descriptors), which says nothing about the
// entry and stops trying; program names the interpreter whose start failed
// last (empty where none was found to try).
struct EntryRun {
    int status = 0;
    FileResult failure;
    std::string program;
};

// The system had no process, memory or file descriptor to spare; the next
// start may go through.
inline bool startShortOfResources(const FileResult& start) {
    const int error = start.error;
    return start.call == FileCall::Start &&
           (error == EAGAIN || error == ENOMEM || error == ENFILE || error == EMFILE);
}
// No interpreter was started, for the reason given: nothing ran.
inline EntryRun startFailed(int error) {
    return EntryRun{0, FileResult{FileCall::Start, error}, std::string()};
}

// Starts the first of the chosen interpreters that can be started, with its
// switch and the text, and waits for it to end. A start that fails for lack
// of resources ends the tries: the interpreters after it are not tried.
// While the interpreter runs, this process ignores the keyboard's interrupt
// and quit (Ctrl+C, Ctrl+Break), which end the command and not the run; the
// interpreter gets every signal at its default and none blocked.
EntryRun runInterpreter(std::string_view text, const Environment& environment);

// From the first entry to the end of the run, the keyboard's interrupt and
// quit (Ctrl+C, Ctrl+Break) end the command that runs, not the run: this
// process ignores them while ignore is set, also between two entries.
void ignoreKeyboardInterrupts(bool ignore);

// Sets a variable in the environment every interpreter started later gets.
void passToChildren(const char* name, const std::string& value);
