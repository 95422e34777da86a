// What a user of any Unix tool tries first: "--help" or "--version" as the
// only argument. "--help" prints the usage text after the banner, "--version"
// the banner alone; both end the run with exit code 0. Any other command line,
// "-h" and "--help" among other arguments included, is left to the program.
#pragma once

#include "run/host.h"

#include <span>

struct UsageText {
    const char* const* lines; // printed one after the other, nothing between them
    int count;
};

void printUsage(Host& host, const UsageText& usage);
// Returns when neither was asked for; otherwise answers and ends the run by
// throwing ExitNow with ExitCode::Normal.
void answerHelpIfAsked(Host& host, std::span<const char* const> args, const UsageText& usage);
