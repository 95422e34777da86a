// The fixed texts of tsy: banner, notes screen, usage text, help.
#pragma once

#include "run/help_request.h"
#include "run/notes_screen.h"

extern const NotesScreen TSY_NOTES;
extern const TextLines TSY_USAGE;
extern const TextLines TSY_HELP;
