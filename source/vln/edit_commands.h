// The edit commands LR, LIB, LIA, LD and CS, and the report of one that has
// no successful find before it.
//
// Each acts on the line the last find left in the cursor, in memory only, and
// only while the cursor's found flag is set; otherwise reportNoFind counts it
// as not carried out. A text they store is the argument and a newline, in a
// block of exactly its size. They change the list only through list_edits.h,
// which keeps the find index in step and ends the run when memory runs out.
#pragma once

#include "editor.h"

#include <span>
#include <string_view>

// An absent argument (no data) is shown as "(null)".
void reportNoFind(Editor& editor, std::string_view keyword, std::string_view argument);

// An absent argument stores an empty line (a lone newline).
void replaceLine(Editor& editor, std::string_view token, std::span<const char> argument);
void insertBefore(Editor& editor, std::string_view token, std::span<const char> argument);
void insertAfter(Editor& editor, std::string_view token, std::span<const char> argument);
void deleteLine(Editor& editor, std::string_view token);
// The argument is a delimiter and then s1 and s2 separated by runs of it; the
// first s1 in the line, in its exact letter case, becomes s2.
void changeString(Editor& editor, std::string_view token, std::span<const char> argument);
