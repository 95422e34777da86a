// The whole run of tsy, from banner to exit code, in-process.
#pragma once

#include "base/exit_code.h"
#include "process_calls.h"
#include "run/host.h"

#include <span>

// args are the command-line arguments without the program name; each new
// entry is run through processes. Returns the exit code; never throws. The
// index's table is freed on return; the entries' blocks stay in the host's
// heap, which frees them when it goes.
ExitCode runTsy(Host& host, const ProcessCalls& processes, std::span<const char* const> args);
