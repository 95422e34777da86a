// "--help" and "--version" as the only argument, and printing a fixed text.
#include "run/help_request.h"

#include "base/exit_code.h"

#include <cstring>

void printLines(Host& host, const TextLines& text) {
    for (int i = 0; i < text.count; i++) {
        consolePrint(host.console, "%s", text.lines[i]);
    }
}

void answerHelpIfAsked(Host& host, std::span<const char* const> args, const TextLines& help) {
    if (args.size() != 1 || args[0] == nullptr) {
        return;
    }
    if (std::strcmp(args[0], "--help") == 0) {
        printLines(host, help);
        throw ExitNow{ExitCode::Normal};
    }
    if (std::strcmp(args[0], "--version") == 0) {
        throw ExitNow{ExitCode::Normal};
    }
}
