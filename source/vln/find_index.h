// The editor's find index, so that a find does not scan the list from its
// head each time.
//
// How it works: the lines as loaded never change their text, so for each
// argument the index keeps the load place before which no loaded line
// matches it; a find goes on from there, past the lines deleted or changed
// since, and one pass over the file finds the first match of every argument
// of a batch of update lines at once. The few lines that edits inserted or
// changed are kept apart, in list order, and tested directly. To tell which
// of two lines comes first, and a line's number, every line has a rank: a
// loaded line (changed or not) that of its load place, an inserted line one
// between its neighbours'; when no rank is left between them, the ranks of
// inserted lines are dealt out afresh. The result is the first matching line
// of the list as it is now, exactly as a scan from the head gives it.
//
// The index is a help only: when it cannot have memory it switches itself
// off and every find scans from the head again.
#pragma once

#include "line_list.h"
#include "line_match.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct RankedLine {
    std::uint64_t rank;
    LineNode* node;
};

struct FindIndex {
    bool off = false;                         // every find scans from the head
    bool built = false;                       // ranks and the rest are set up
    int places = 0;                           // lines loaded
    std::vector<int> deletedPlaces;           // load places of deleted lines, ascending
    std::vector<RankedLine> edited;           // lines inserted or changed, by rank
    std::vector<std::uint64_t> insertedRanks; // ascending
    std::unordered_map<const LineNode*, std::uint64_t> ranks; // of inserted lines
    // By kind, fold and argument: the load place the next find goes on from.
    std::unordered_map<std::string, int> resumeAt;
};

// An argument of a batch of update lines, upper case already when folded.
struct FindRequest {
    std::string_view text;
    FindKind kind;
};

// The first matching line of the list, or nullptr; column is the match's offset.
struct FindResult {
    LineNode* node = nullptr;
    int lineIndex = 0;
    int column = 0;
};

// Finds the first line of the list that matches, as a scan from the head
// would; false when the index is off (it may switch off here), and then the
// caller scans.
bool indexedFind(FindIndex& index, const LineList& list, const Needle& needle, FindKind kind,
                 FindResult& result);
// Looks for the first matches of a batch's arguments in one pass.
void prepareFinds(FindIndex& index, const LineList& list, std::span<const FindRequest> requests,
                  bool fold);

// What the edit commands tell the index.
// A line's text is about to change.
void noteTextChange(FindIndex& index, const LineList& list, LineNode& node);
// A new line has just been linked into the list.
void noteInserted(FindIndex& index, const LineList& list, LineNode& node);
// A line is about to be unlinked.
void noteRemoval(FindIndex& index, const LineList& list, LineNode& node);
