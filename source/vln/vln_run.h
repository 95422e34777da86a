// The whole run of vln, from banner to exit code, in-process.
#pragma once

#include "base/exit_code.h"
#include "run/host.h"

#include <span>

// args are the command-line arguments without the program name. Returns the
// exit code; never throws.
ExitCode runVln(Host& host, std::span<const char* const> args);
