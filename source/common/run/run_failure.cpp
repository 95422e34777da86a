// Sorting what ended a run into its exit code.
#include "run/run_failure.h"

#include "console/common_texts.h"

#include <new>

ExitCode exitOfFailure(Host& host) {
    try {
        throw;
    } catch (const ExitNow& exit) {
        return exit.code;
    } catch (const std::bad_alloc&) {
        // The message needs no allocation; should the console still fail,
        // the exit code says it.
        try {
            consoleWrite(host.console, COMMON_OUT_OF_MEMORY);
        } catch (const std::bad_alloc&) {
        }
        return ExitCode::NoNodeMemory;
    }
}

void failOnFile(Host& host, const char* program, FormatFor<const char*> message, const char* name,
                ExitCode code, const FileResult& failure) {
    consolePrint(host.console, message, name);
    consoleReason(host.console, program, name, failureReason(failure));
    throw ExitNow{code};
}
