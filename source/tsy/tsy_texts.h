// The fixed texts of tsy: banner, notes screen, usage text, help.
#pragma once

#include "console/notes_screen.h"
#include "run/help_request.h"

extern const NotesScreen TSY_NOTES;
extern const TextLines TSY_USAGE;
extern const TextLines TSY_HELP;
