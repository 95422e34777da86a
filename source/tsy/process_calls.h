// The calls the runner makes to run an entry, in one record a test may
// replace: starting the interpreter for the entry and waiting for it to end.
//
// A run holds a copy of SYSTEM_PROCESS_CALLS, which starts a real interpreter
// with this process's environment and reads the variables the run looks at
// there. A test copies it, points runEntry at its
// own function and context at its plan, and so counts, records or fails the
// starts without starting anything.
#pragma once

#include "process.h"

#include <string>
#include <string_view>

struct ProcessCalls {
    void* context = nullptr;
    // As runInterpreter: the entry's completion status, or why none ran.
    EntryRun (*runEntry)(void* context, std::string_view text) = nullptr;
    // The value of the environment variable name, as getenv gives it;
    // nullptr when it is not set.
    const char* (*variable)(void* context, const char* name) = nullptr;
    // As passToChildren: sets a variable every interpreter started later gets.
    void (*setVariable)(void* context, const char* name, const std::string& value) = nullptr;
    // As ignoreKeyboardInterrupts: the keyboard's interrupt ends the command
    // that runs, not the run, while ignore is set.
    void (*ignoreInterrupts)(void* context, bool ignore) = nullptr;
};

// The interpreter chosen by this process's environment (chooseInterpreters).
EntryRun systemRunEntry(void* context, std::string_view text);
const char* systemVariable(void* context, const char* name);
void systemSetVariable(void* context, const char* name, const std::string& value);
void systemIgnoreInterrupts(void* context, bool ignore);

inline constexpr ProcessCalls SYSTEM_PROCESS_CALLS = {nullptr, &systemRunEntry, &systemVariable,
                                                      &systemSetVariable, &systemIgnoreInterrupts};
