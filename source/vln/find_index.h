// The editor's find index, so that a find does not scan the list from its
// head each time.
//
// How it works: the lines as loaded never change their text, so for each
// argument the index keeps the load place before which no loaded line
// matches it; a find goes on from there, past the lines deleted or changed
// since, and one pass over the file finds the first match of every argument
// of a batch of update lines at once. The lines that edits inserted or
// changed are kept apart: each argument the index knows keeps those of them
// whose text it matches, in list order, so a find takes the first of its own
// instead of testing them all. An edit only says which line it changed or
// added; the next find files those lines under the arguments their texts
// match (key_table.h) before it looks. A line whose text no longer matches,
// or that was deleted, stays where it was filed until a find meets it first
// in its list and passes it over, so an edit never needs to know what its
// line's old text matched. To tell which of two lines
// comes first, and a line's number, every line has a rank: a loaded line
// (changed or not) that of its load place, an inserted line one between its
// neighbours'; when no rank is left between them, the ranks of inserted
// lines are dealt out afresh, which keeps their order. The result is the
// first matching line of the list as it is now, exactly as a scan from the
// head gives it.
//
// The index is a help only: when it cannot have memory it switches itself
// off and every find scans from the head again.
#pragma once

#include "key_table.h"
#include "line_match.h"
#include "lines/line_list.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the index knows of one argument.
struct KnownFind {
    int resumeAt = 0; // the load place the next find goes on from
    // The numbers of edited lines whose text matched it when they were
    // filed, in list order; some may match no more, or be deleted.
    std::vector<LineId> matches;
};

struct FindIndex {
    bool off = false;                         // every find scans from the head
    bool built = false;                       // ranks and the rest are set up
    int places = 0;                           // lines loaded
    std::vector<int> deletedPlaces;           // load places of deleted lines, ascending
    std::vector<std::uint64_t> insertedRanks; // ascending
    // Of inserted lines, by their node's number past the loaded lines' (the
    // list never numbers two nodes alike).
    std::vector<std::uint64_t> ranks;
    // Lines inserted or changed, one bit a line number, and how many.
    std::vector<std::uint64_t> edited;
    std::size_t editedCount = 0;
    // Lines changed or inserted since the finds last looked, to be filed
    // under the arguments known then; a line may stand twice.
    std::vector<LineId> waiting;
    // An argument's number in finds and in keys (which hold its text and
    // kind), filed by a hash of both: a table of numbers or -1.
    std::vector<int> numberSlots;
    std::vector<KnownFind> finds;
    KeyTable keys;
    std::vector<int> scratch; // the numbers an edited text matches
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

// Drops every argument, memory and all, keeping what it knows of the lines:
// a batch's finds are done with, and the next batch's are looked for afresh,
// so the index holds the arguments of one batch at a time.
void forgetFinds(FindIndex& index);

// What the list edits tell the index (list_edits.h, which alone calls these).
// A line's text has just changed.
void noteTextChanged(FindIndex& index, const LineList& list, const LineNode& node);
// A new line has just been linked into the list.
void noteInserted(FindIndex& index, const LineList& list, LineNode& node);
// A line is about to be unlinked.
void noteRemoval(FindIndex& index, const LineList& list, LineNode& node);
