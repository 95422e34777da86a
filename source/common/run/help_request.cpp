// "--help" and "--version" as the only argument, and the usage text.
#include "run/help_request.h"

#include "run/exit_code.h"

#include <cstring>

void printUsage(Host& host, const UsageText& usage) {
    for (int i = 0; i < usage.count; i++) {
        // The line is passed as an argument, not as the format, so a percent sign in it is printed
        // as it stands.
        consolePrint(host.console, "%s", usage.lines[i]);
    }
}

void answerHelpIfAsked(Host& host, std::span<const char* const> args, const UsageText& usage) {
    // The null test must precede strcmp, which may not be given a null pointer.
    if (args.size() != 1 || args[0] == nullptr) {
        return;
    }
    if (std::strcmp(args[0], "--help") == 0) {
        printUsage(host, usage);
        throw ExitNow{ExitCode::Normal};
    }
    if (std::strcmp(args[0], "--version") == 0) {
        throw ExitNow{ExitCode::Normal};
    }
}
