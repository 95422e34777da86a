// The texts the shared rooms print, exactly as both programs print them: the
// maker's notice line, the notes screen's pause, a lack of memory, a wait for
// a run lock, and the reasons of the file layer's own failures. Each
// program's own messages lie in its texts file.
#pragma once

#include "console/console.h"

#include <string_view>

extern const char* const MAKERS_NOTICE_LINE;
extern const FormatFor<> COMMON_MORE;
// Written as it is, with no allocation, when memory has run out.
extern const std::string_view COMMON_OUT_OF_MEMORY;
extern const FormatFor<int> COMMON_OUT_OF_MEMORY_AT_LINE;
extern const FormatFor<std::string_view> COMMON_LINE_SHOWN;
extern const FormatFor<const char*> COMMON_WAITING_FOR_LOCK;
extern const char* const COMMON_NAME_MOVED;
extern const char* const COMMON_UNKNOWN_ERROR;
