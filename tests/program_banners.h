// The first lines each program prints, as a user sees them, for the tests
// that compare whole outputs.
#pragma once

#include <string>

inline const std::string VLN_BANNER =
    "\nVorlane. Version 1.0\n"
    "Copyright (C) 2026 the Vorlane and Tessary authors.  Free software.\n";
inline const std::string TSY_BANNER =
    "\nTessary. Version 1.1\n"
    "Copyright (C) 2026 the Vorlane and Tessary authors.  Free software.\n";
