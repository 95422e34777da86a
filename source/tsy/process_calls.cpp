// The real call behind a run's ProcessCalls: the interpreter that this
// process's environment chooses, and the reading of that environment.
#include "process_calls.h"

#include <cstdlib>

EntryRun systemRunEntry(void*, std::string_view text) {
    return runInterpreter(text, processEnvironment());
}

const char* systemVariable(void*, const char* name) {
    return std::getenv(name);
}

void systemSetVariable(void*, const char* name, const std::string& value) {
    passToChildren(name, value);
}

void systemIgnoreInterrupts(void*, bool ignore) {
    ignoreKeyboardInterrupts(ignore);
}
