// The fixed texts of tsy: banner, notes screen, usage text.
#pragma once

#include "help_request.h"
#include "notes_screen.h"

extern const NotesScreen TSY_NOTES;
extern const UsageText TSY_USAGE;
