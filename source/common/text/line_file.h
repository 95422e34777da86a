// A line store and its file: loading a file into the list, telling whether
// the list would write the file's bytes again, and writing the list out, all
// in the text format (text_file.h). The list itself is lines/line_list.h.
#pragma once

#include "files/file_layer.h"
#include "lines/line_list.h"
#include "run/host.h"
#include "text/text_file.h"

// Loads what is left of the reader's file into the empty list: one node per
// piece, completed first when asked. The caller checks reader.failure
// afterwards; after a read error the list holds nothing.
void loadLines(Host& host, LineList& list, TextReader& reader, bool addMissingNewline);
enum class Sameness { Unknown, Same, Differs };
// Whether writing the list (with CR LF line ends, or LF) would give the bytes
// of the file it was loaded from, told without reading that file again: only
// while the file stands as it did (now is its stamp) and its bytes were its
// text with such line ends.
Sameness sameAsLoaded(const LineList& list, const FileInfo& now, bool lineFeedOnly);
// Writes every text in list order, echoing each to the console when asked.
void writeLines(Host& host, const LineList& list, TextWriter& writer, bool echoToConsole);
