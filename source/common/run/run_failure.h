// How a run of either program ends when something is thrown out of it.
//
// ExitNow carries the code of a fatal condition whose message is printed
// already. A failed allocation of the standard library (std::bad_alloc: a
// file name, a console message, the process layer) ends the run as out of
// memory: "\nOut of memory during update.\n" and exit code 10. By then every
// file is as it was: signals held for a replacement are released and its new
// file is removed as the exception leaves (safe_write.cpp).
#pragma once

#include "base/exit_code.h"
#include "files/file_result.h"
#include "run/host.h"

// Call only inside a catch block: it throws the exception in flight again to
// sort it. Any other exception goes on up.
ExitCode exitOfFailure(Host& host);

// Prints the message about the file, then "PROGRAM: NAME: REASON" on standard
// error, the reason made from the failure, and ends the run with code.
[[noreturn]] void failOnFile(Host& host, const char* program, FormatFor<const char*> message,
                             const char* name, ExitCode code, const FileResult& failure);
