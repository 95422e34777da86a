// The fixed texts of vln: the notes screen, whose title opens the banner,
// the usage text and the help. The summary box is printed where the run ends.
#pragma once

#include "console/notes_screen.h"
#include "run/help_request.h"

extern const NotesScreen VLN_NOTES;
extern const TextLines VLN_USAGE;
extern const TextLines VLN_HELP;
