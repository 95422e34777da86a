// The whole run of tsy, from banner to exit code, in-process.
#pragma once

#include "exit_code.h"
#include "host.h"

#include <span>

// args are the command-line arguments without the program name. Returns the
// exit code; never throws. Everything the run allocated is freed on return.
ExitCode runTsy(Host& host, std::span<const char* const> args);
