// The fixed texts of vln: the notes screen, whose title opens the banner,
// the usage text and the help. The summary box is printed where the run ends.
#pragma once

#include "run/help_request.h"
#include "run/notes_screen.h"

extern const NotesScreen VLN_NOTES;
extern const TextLines VLN_USAGE;
extern const TextLines VLN_HELP;
