// The find index: ranks, the lines edited since loading, and finds that go
// on where the last one of the same argument stopped.
#include "find_index.h"

#include "needle_pass.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>

namespace {

// Loaded lines lie 2^32 ranks apart. An inserted line takes a rank at most
// INSERT_STEP past the line before it, so that a long run of lines inserted
// one behind the other (LIA after LIA, LIB before the same line) uses up the
// gap only after tens of thousands of lines.
constexpr std::uint64_t INSERT_STEP = 1u << 16;

std::uint64_t loadedRank(std::size_t place) {
    return (static_cast<std::uint64_t>(place) + 1) << 32;
}

// The rank of the line of that number, linked or deleted: a deleted line
// keeps the rank it had.
std::uint64_t rankOf(const FindIndex& index, const LineList& list, LineId id) {
    return id < list.loadedEnd ? loadedRank(id - 1) : index.ranks.at(id - list.loadedEnd);
}

std::uint64_t rankOf(const FindIndex& index, const LineList& list, const LineNode& node) {
    return rankOf(index, list, idOf(list, node));
}

void setRank(FindIndex& index, const LineList& list, const LineNode& node, std::uint64_t rank) {
    const std::size_t slot = idOf(list, node) - list.loadedEnd;
    if (slot >= index.ranks.size()) {
        index.ranks.resize(slot + 1);
    }
    index.ranks[slot] = rank;
}

// Marks the line as edited, or as not; false when it was so already.
bool markEdited(FindIndex& index, const LineList& list, const LineNode& node, bool edited) {
    const LineId id = idOf(list, node);
    const std::size_t word = id / 64;
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    if (word >= index.edited.size()) {
        if (!edited) {
            return false;
        }
        index.edited.resize(std::max<std::size_t>(word + 1, list.nextId / 64 + 1), 0);
    }
    std::uint64_t& bits = index.edited[word];
    if (((bits & bit) != 0) == edited) {
        return false;
    }
    bits ^= bit;
    if (edited) {
        index.editedCount++;
    } else {
        index.editedCount--;
    }
    return true;
}

void switchOff(FindIndex& index) {
    index = FindIndex{};
    index.off = true;
}

// Sets the index up on the list as loaded: every line is where it was
// read, so nothing needs a rank of its own yet. An edit of a run comes only
// after a successful find, which builds the index first, and every edit
// tells it (list_edits.h); a list that was changed before (one made line by
// line) gets no index, and its finds scan. False then.
bool build(FindIndex& index, const LineList& list) {
    if (list.edited) {
        return false;
    }
    index.places = loadedCount(list);
    index.built = true;
    return true;
}

// The 0-based place in the list of the line of that rank.
int lineIndexOf(const FindIndex& index, std::uint64_t rank) {
    const std::uint64_t loadedBefore =
        std::min<std::uint64_t>((rank - 1) >> 32, static_cast<std::uint64_t>(index.places));
    const auto& deleted = index.deletedPlaces;
    const auto& inserted = index.insertedRanks;
    const long deletedBefore =
        std::lower_bound(deleted.begin(), deleted.end(), static_cast<int>(loadedBefore)) -
        deleted.begin();
    const long insertedBefore =
        std::lower_bound(inserted.begin(), inserted.end(), rank) - inserted.begin();
    return static_cast<int>(static_cast<long>(loadedBefore) - deletedBefore + insertedBefore);
}

// The slot of the argument's number, or the free slot where it goes.
std::size_t numberSlot(const FindIndex& index, std::string_view text, FindKind kind) {
    const std::size_t mask = index.numberSlots.size() - 1;
    std::size_t slot =
        (std::hash<std::string_view>{}(text)*2 + static_cast<std::size_t>(kind)) & mask;
    for (;; slot = (slot + 1) & mask) {
        const int id = index.numberSlots[slot];
        if (id == -1 || (index.keys.kinds[static_cast<std::size_t>(id)] == kind &&
                         keyText(index.keys, static_cast<std::size_t>(id)) == text)) {
            return slot;
        }
    }
}

// Room in the table of numbers for one more, at most half full.
void makeNumberRoom(FindIndex& index) {
    const std::size_t wanted = 2 * (index.finds.size() + 1);
    if (wanted <= index.numberSlots.size()) {
        return;
    }
    std::vector<int> old(std::bit_ceil(std::max<std::size_t>(2 * wanted, 64)), -1);
    old.swap(index.numberSlots);
    for (const int id : old) {
        if (id != -1) {
            const auto n = static_cast<std::size_t>(id);
            index.numberSlots[numberSlot(index, keyText(index.keys, n), index.keys.kinds[n])] = id;
        }
    }
}

// Deals the ranks of the run of inserted lines around node (node included,
// which has none yet) out afresh between the lines around the run, packed
// into the first half of the gap so that the run can grow again for long.
// The run's old ranks are exactly those between the two lines, so they lie
// side by side in the sorted list and are replaced in place; the order of
// the lines stays as it was.
void relabelRun(FindIndex& index, const LineList& list, LineNode& node) {
    LineNode* first = &node;
    for (LineNode* before = prevLine(list, *first);
         before != nullptr && placeInLoadedFile(list, *before) == -1;
         before = prevLine(list, *first)) {
        first = before;
    }
    std::vector<LineNode*> run;
    LineNode* after = first;
    for (; after != nullptr && placeInLoadedFile(list, *after) == -1;
         after = nextLine(list, *after)) {
        run.push_back(after);
    }
    LineNode* before = prevLine(list, *first);
    const std::uint64_t a = before != nullptr ? rankOf(index, list, *before) : 0;
    const std::uint64_t b = after != nullptr ? rankOf(index, list, *after)
                                             : loadedRank(static_cast<std::size_t>(index.places));
    auto& inserted = index.insertedRanks;
    const auto insertedFrom = std::lower_bound(inserted.begin(), inserted.end(), a + 1);
    const long insertedAt = insertedFrom - inserted.begin();
    inserted.erase(insertedFrom, std::lower_bound(inserted.begin(), inserted.end(), b));
    std::vector<std::uint64_t> ranks;
    const std::uint64_t step = std::min((b - a) / (2 * (run.size() + 1)), INSERT_STEP);
    for (std::size_t i = 0; i < run.size(); i++) {
        const std::uint64_t rank = a + step * (i + 1);
        ranks.push_back(rank);
        setRank(index, list, *run[i], rank);
    }
    inserted.insert(inserted.begin() + insertedAt, ranks.begin(), ranks.end());
    // A deleted inserted line filed under an argument kept its old rank,
    // which may now lie on the wrong side of the run's new ones.
    for (KnownFind& find : index.finds) {
        std::erase_if(find.matches,
                      [&](LineId id) { return nodeAt(list, id)->block == NO_TEXT_BLOCK; });
    }
}

// The first of the lines in list order at or after rank.
auto matchAt(const FindIndex& index, const LineList& list, std::vector<LineId>& lines,
             std::uint64_t rank) {
    return std::lower_bound(
        lines.begin(), lines.end(), rank,
        [&](LineId line, std::uint64_t wanted) { return rankOf(index, list, line) < wanted; });
}

// Files the edited line under every argument its text matches, unless it is
// filed there already.
void fileLine(FindIndex& index, const LineList& list, LineId id) {
    matchingKeys(index.keys, lineText(list, *nodeAt(list, id)), index.scratch);
    const std::uint64_t rank = rankOf(index, list, id);
    for (int number : index.scratch) {
        std::vector<LineId>& lines = index.finds[static_cast<std::size_t>(number)].matches;
        const auto at = matchAt(index, list, lines, rank);
        auto same = at;
        while (same != lines.end() && *same != id && rankOf(index, list, *same) == rank) {
            ++same;
        }
        if (same == lines.end() || *same != id) {
            lines.insert(at, id);
        }
    }
}

// Files the lines changed or inserted since the last find under the
// arguments known now; the deleted among them are passed over.
void catchUp(FindIndex& index, const LineList& list) {
    if (!index.finds.empty()) {
        for (const LineId id : index.waiting) {
            if (nodeAt(list, id)->block != NO_TEXT_BLOCK) {
                fileLine(index, list, id);
            }
        }
    }
    index.waiting.clear();
}

// Tells the index the line changed or came in: the next find files it.
void noteEdited(FindIndex& index, const LineList& list, const LineNode& node) {
    const LineId id = idOf(list, node);
    markEdited(index, list, node, true);
    if (index.waiting.empty() || index.waiting.back() != id) {
        index.waiting.push_back(id);
    }
}

// The argument's number, filed as a new one when the index does not know it
// yet; false when the index cannot take it.
bool numberOf(FindIndex& index, std::string_view text, FindKind kind, bool fold, int& number) {
    if (index.finds.empty()) {
        index.keys.fold = fold;
    } else if (index.keys.fold != fold) {
        return false; // one run folds all its finds or none
    }
    if (!index.numberSlots.empty()) {
        if (const int id = index.numberSlots[numberSlot(index, text, kind)]; id != -1) {
            number = id;
            return true;
        }
    }
    makeNumberRoom(index);
    number = static_cast<int>(index.finds.size());
    addKey(index.keys, text, kind);
    index.finds.emplace_back();
    index.numberSlots[numberSlot(index, text, kind)] = number;
    return true;
}

// Up to this many new arguments are tested on each edited line on their
// own, which is quicker than a probe of the text at every byte.
constexpr std::size_t FEW_ARGUMENTS = 4;

// The numbers from first on of the arguments the text matches.
void newMatches(FindIndex& index, std::string_view text, std::size_t first) {
    if (index.finds.size() - first > FEW_ARGUMENTS) {
        matchingKeys(index.keys, text, index.scratch, first);
        return;
    }
    index.scratch.clear();
    for (std::size_t id = first; id < index.finds.size(); id++) {
        const std::string_view argument = keyText(index.keys, id);
        if (!argument.empty() && matchIn(text, prepareNeedle(argument, index.keys.fold),
                                         index.keys.kinds[id]) != NO_MATCH) {
            index.scratch.push_back(static_cast<int>(id));
        }
    }
}

// Files the lines edited so far under the arguments numbered from first on,
// in list order: only the lines that match one are ranked and sorted.
void takeEdited(FindIndex& index, const LineList& list, std::size_t first) {
    if (index.editedCount == 0 || first == index.finds.size()) {
        return;
    }
    std::vector<std::pair<std::uint64_t, LineId>> ranked;
    for (std::size_t word = 0; word < index.edited.size(); word++) {
        for (std::uint64_t bits = index.edited[word]; bits != 0; bits &= bits - 1) {
            const LineId id =
                static_cast<LineId>(64 * word) + static_cast<LineId>(std::countr_zero(bits));
            newMatches(index, lineText(list, *nodeAt(list, id)), first);
            if (!index.scratch.empty()) {
                ranked.emplace_back(rankOf(index, list, id), id);
            }
        }
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& [rank, id] : ranked) {
        newMatches(index, lineText(list, *nodeAt(list, id)), first);
        for (int number : index.scratch) {
            index.finds[static_cast<std::size_t>(number)].matches.push_back(id);
        }
    }
}

// The first edited line filed under entry before limit that still matches;
// those before it that match no more, or were deleted, are passed over for
// good, taken off the front of the list at once.
FindResult firstEditedMatch(const FindIndex& index, const LineList& list, KnownFind& entry,
                            const Needle& needle, FindKind kind, std::uint64_t limit) {
    FindResult result{};
    std::size_t passed = 0;
    for (; passed < entry.matches.size(); passed++) {
        const std::uint64_t rank = rankOf(index, list, entry.matches[passed]);
        if (rank >= limit) {
            break;
        }
        LineNode* node = nodeAt(list, entry.matches[passed]);
        const std::size_t at =
            node->block != NO_TEXT_BLOCK ? matchIn(lineText(list, *node), needle, kind) : NO_MATCH;
        if (at != NO_MATCH) {
            result = FindResult{node, lineIndexOf(index, rank), static_cast<int>(at)};
            break;
        }
    }
    entry.matches.erase(entry.matches.begin(),
                        entry.matches.begin() + static_cast<std::ptrdiff_t>(passed));
    return result;
}

FindResult find(FindIndex& index, const LineList& list, const Needle& needle, FindKind kind,
                int number) {
    KnownFind& entry = index.finds[static_cast<std::size_t>(number)];
    const std::size_t places = static_cast<std::size_t>(index.places);
    std::size_t place = std::min(static_cast<std::size_t>(entry.resumeAt), places);
    std::size_t column = NO_MATCH;
    const LineNode* found = nullptr;
    for (; place < places; place++) {
        found = loadedLine(list, static_cast<int>(place));
        if (found != nullptr &&
            (column = matchIn(lineText(list, *found), needle, kind)) != NO_MATCH) {
            break;
        }
    }
    entry.resumeAt = static_cast<int>(place);
    const std::uint64_t limit = place < places ? loadedRank(place) : UINT64_MAX;
    if (const FindResult edited = firstEditedMatch(index, list, entry, needle, kind, limit);
        edited.node != nullptr) {
        return edited;
    }
    if (place == places) {
        return FindResult{};
    }
    return FindResult{const_cast<LineNode*>(found), lineIndexOf(index, limit),
                      static_cast<int>(column)};
}

} // namespace

bool indexedFind(FindIndex& index, const LineList& list, const Needle& needle, FindKind kind,
                 FindResult& result) {
    if (index.off) {
        return false;
    }
    try {
        if (!index.built && !build(index, list)) {
            switchOff(index);
            return false;
        }
        catchUp(index, list);
        const std::size_t known = index.finds.size();
        int number = 0;
        if (!numberOf(index, needle.text, kind, needle.fold, number)) {
            switchOff(index);
            return false;
        }
        takeEdited(index, list, known);
        result = find(index, list, needle, kind, number);
        return true;
    } catch (const std::bad_alloc&) {
        switchOff(index);
        return false;
    }
}

// Room for every request to be new, at once rather than doubling: pages that
// are never touched cost nothing.
static void makeRoomFor(FindIndex& index, std::span<const FindRequest> requests) {
    index.finds.reserve(index.finds.size() + requests.size());
    std::size_t bytes = 0;
    for (const FindRequest& request : requests) {
        bytes += request.text.size();
    }
    reserveKeys(index.keys, requests.size(), bytes);
}

void prepareFinds(FindIndex& index, const LineList& list, std::span<const FindRequest> requests,
                  bool fold) {
    if (index.off || requests.empty()) {
        return;
    }
    try {
        if (!index.built && !build(index, list)) {
            switchOff(index);
            return;
        }
        catchUp(index, list);
        const std::size_t known = index.finds.size();
        makeRoomFor(index, requests);
        std::vector<FindRequest> fresh;
        fresh.reserve(requests.size());
        for (const FindRequest& request : requests) {
            int number = 0;
            if (!numberOf(index, request.text, request.kind, fold, number)) {
                switchOff(index);
                return;
            }
            if (static_cast<std::size_t>(number) >= known + fresh.size()) {
                fresh.push_back(request);
            }
        }
        takeEdited(index, list, known);
        const std::vector<int> first = firstMatches(list, index.keys, known, fresh);
        for (std::size_t i = 0; i < first.size(); i++) {
            index.finds[known + i].resumeAt = first[i];
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void forgetFinds(FindIndex& index) {
    std::vector<int>().swap(index.numberSlots);
    std::vector<KnownFind>().swap(index.finds);
    index.keys = KeyTable{};
    index.waiting.clear(); // no argument to file them under; their bits stay
}

void noteTextChanged(FindIndex& index, const LineList& list, const LineNode& node) {
    if (index.off || !index.built) {
        return;
    }
    try {
        noteEdited(index, list, node);
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void noteInserted(FindIndex& index, const LineList& list, LineNode& node) {
    if (index.off || !index.built) {
        return;
    }
    try {
        const LineNode* before = prevLine(list, node);
        const LineNode* after = nextLine(list, node);
        const std::uint64_t a = before != nullptr ? rankOf(index, list, *before) : 0;
        const std::uint64_t b = after != nullptr
                                    ? rankOf(index, list, *after)
                                    : loadedRank(static_cast<std::size_t>(index.places));
        if (b - a < 2) {
            relabelRun(index, list, node);
        } else {
            const std::uint64_t rank = a + std::min((b - a) / 2, INSERT_STEP);
            setRank(index, list, node, rank);
            auto& inserted = index.insertedRanks;
            inserted.insert(std::lower_bound(inserted.begin(), inserted.end(), rank), rank);
        }
        noteEdited(index, list, node);
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void noteRemoval(FindIndex& index, const LineList& list, LineNode& node) {
    if (index.off || !index.built) {
        return;
    }
    try {
        const std::uint64_t rank = rankOf(index, list, node);
        const int place = placeInLoadedFile(list, node);
        markEdited(index, list, node, false);
        if (place >= 0) {
            auto& deleted = index.deletedPlaces;
            deleted.insert(std::lower_bound(deleted.begin(), deleted.end(), place), place);
        } else {
            auto& inserted = index.insertedRanks;
            inserted.erase(std::lower_bound(inserted.begin(), inserted.end(), rank));
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}
