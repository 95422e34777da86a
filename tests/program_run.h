// Runs a built program as a user would: in a given folder, standard input
// from /dev/null, standard output and standard error captured apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    int exitCode = -1;      // -1 when the program did not exit normally
    std::string output;     // standard output
    std::string errors;     // standard error (the programs write only reasons of file failures)
    std::string beforeKeys; // on a terminal: what it showed before the keys were typed
};

// Environment changes for the child: a name with a value sets it, a name
// without one removes it; everything else is inherited.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const EnvironmentChanges& environment = {});

// Starts the program in the folder with standard input, output and error on
// /dev/null and returns at once, for a test that signals it while it runs.
pid_t startQuietProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder);
// Waits for a started program: its exit code, or -1 when a signal ended it.
int waitForProgram(pid_t pid);

// Runs the program on a new pseudo-terminal; once the screen shows waitFor it
// watches for another 300 ms, then types keys, and gives what the terminal
// showed and the exit code.
ProgramResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& waitFor, const std::string& keys);
