// The count of update lines not carried out: every refusal, of a command or
// of a piece of a line too long to be one, is counted here and nowhere else,
// so that the summary box, the exit code and any word on a refused line
// come from one place.
#pragma once

#include "editor.h"

void countNotCarriedOut(Editor& editor);
