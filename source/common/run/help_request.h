// What a user of any Unix tool tries first: "--help" or "--version" as the
// only argument. "--help" prints the program's help after the banner,
// "--version" the banner alone; both end the run with exit code 0. Any other
// command line, "-h" and "--help" among other arguments included, is left to
// the program, which shows its usage text for a wrong one.
#pragma once

#include "run/host.h"

#include <span>

// A fixed text of lines, printed one after the other with nothing between
// them: the usage text, the help.
struct TextLines {
    const char* const* lines;
    int count;
};

// The lines of a table of texts, each printed as it stands.
template <int N> constexpr TextLines textLinesOf(const char* const (&lines)[N]) {
    return TextLines{lines, N};
}

void printLines(Host& host, const TextLines& text);
// Returns when neither was asked for; otherwise answers and ends the run by
// throwing ExitNow with ExitCode::Normal.
void answerHelpIfAsked(Host& host, std::span<const char* const> args, const TextLines& help);
