// The fixed texts of vln: the notes screen, whose title opens the banner,
// and the usage text. The summary box is printed where the run ends.
#pragma once

#include "console/notes_screen.h"
#include "run/help_request.h"

extern const NotesScreen VLN_NOTES;
extern const UsageText VLN_USAGE;
