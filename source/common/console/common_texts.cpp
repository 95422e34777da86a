// The shared rooms' texts, exactly as the programs print them.
#include "console/common_texts.h"

const char* const MAKERS_NOTICE_LINE =
    "Copyright (C) 2026 the Vorlane and Tessary authors.  Free software.\n";
const FormatFor<> COMMON_MORE = "--More--\n";
const std::string_view COMMON_OUT_OF_MEMORY = "\nOut of memory during update.\n";
const FormatFor<int> COMMON_OUT_OF_MEMORY_AT_LINE = "\nOut of memory at line %d\n";
const FormatFor<std::string_view> COMMON_LINE_SHOWN = "->%s";
const FormatFor<const char*> COMMON_WAITING_FOR_LOCK = "Waiting for another update run on %s...\n";
const char* const COMMON_NAME_MOVED = "renamed or replaced during the run";
const char* const COMMON_UNKNOWN_ERROR = "Unknown error";
