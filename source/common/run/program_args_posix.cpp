// The command-line arguments on POSIX systems: argv as it is.
#include "run/program_args.h"

std::span<const char* const> programArguments(int argc, char** argv, ProgramArguments&) {
    return std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
}
