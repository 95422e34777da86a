// The real call behind a run's ProcessCalls: the interpreter that this
// process's environment chooses.
#include "process_calls.h"

int systemRunEntry(void*, std::string_view text, StartShortage& shortage) {
    return runInterpreter(text, processEnvironment(), &shortage);
}
