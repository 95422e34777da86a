// The banner and the program-notes screen that both programs share.
//
// Every run starts with the program's banner and the maker's notice line. A
// first argument that begins with ",i" (either case of the i) shows the
// program's notes, waits for a key after "--More--", shows the maker's notice
// page and ends the run with exit code 2.
#pragma once

#include "console/common_texts.h"
#include "run/host.h"

#include <span>

struct NotesScreen {
    const char* banner;
    const char* const* notesText; // lines, printed in order
    int notesLines;
    const char* noticePage;
};

void printBanner(Host& host, const char* banner);
// Returns when the notes were not asked for; otherwise shows them and ends
// the run by throwing ExitNow with ExitCode::NotesShown.
void showNotesIfAsked(Host& host, std::span<const char* const> args, const NotesScreen& screen);
