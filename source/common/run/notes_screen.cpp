// The notes screen routine.
#include "run/notes_screen.h"

#include "base/ascii_case.h"
#include "base/exit_code.h"
#include "console/common_texts.h"

void printBanner(Host& host, const char* banner) {
    consoleNote(host.console, "%s", banner);
    consoleNote(host.console, "%s", MAKERS_NOTICE_LINE);
}

static bool asksForNotes(std::span<const char* const> args) {
    if (args.empty() || args[0] == nullptr) {
        return false;
    }
    const char* first = args[0];
    return first[0] == ',' && asciiLower(first[1]) == 'i';
}

void showNotesIfAsked(Host& host, std::span<const char* const> args, const NotesScreen& screen) {
    if (!asksForNotes(args)) {
        return;
    }
    for (int i = 0; i < screen.notesLines; i++) {
        consolePrint(host.console, "%s", screen.notesText[i]);
    }
    consolePrint(host.console, COMMON_MORE);
    waitForKey(host.console);
    consolePrint(host.console, "%s", screen.noticePage);
    throw ExitNow{ExitCode::NotesShown};
}
