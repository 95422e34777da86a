// The notes screen routine and the maker's notice line.
#include "run/notes_screen.h"

#include "base/ascii_case.h"
#include "base/exit_code.h"

const char* const MAKERS_NOTICE_LINE =
    "Copyright (C) 2026 the Vorlane and Tessary authors.  Free software.\n";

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
    consolePrint(host.console, "--More--\n");
    waitForKey(host.console);
    consolePrint(host.console, "%s", screen.noticePage);
    throw ExitNow{ExitCode::NotesShown};
}
