// The real call behind a run's ProcessCalls: the interpreter that this
// process's environment chooses.
#include "process_calls.h"

EntryRun systemRunEntry(void*, std::string_view text) {
    return runInterpreter(text, processEnvironment());
}
