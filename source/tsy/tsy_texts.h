// The fixed texts of tsy: banner, notes screen, usage text.
#pragma once

#include "notes_screen.h"

extern const NotesScreen TSY_NOTES;
extern const char* const TSY_USAGE[];
extern const int TSY_USAGE_LINES;
