// The command-line arguments on POSIX systems: argv as it is.
#include "run/program_args.h"

std::span<const char* const> programArguments(int argc, char** argv, ProgramArguments&) {
    return wordsAfterName(argc, argv);
}
