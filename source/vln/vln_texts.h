// The fixed texts of vln: banner, notes screen, usage text, summary box.
#pragma once

#include "notes_screen.h"

extern const NotesScreen VLN_NOTES;
extern const char* const VLN_USAGE[];
extern const int VLN_USAGE_LINES;
