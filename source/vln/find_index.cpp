// The find index: ranks, the lines edited since loading, and finds that go
// on where the last one of the same argument stopped.
#include "find_index.h"

#include "needle_pass.h"

#include <algorithm>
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

std::uint64_t rankOf(const FindIndex& index, const LineList& list, const LineNode& node) {
    int place = placeInLoadedFile(list, node);
    return place >= 0 ? loadedRank(static_cast<std::size_t>(place)) : index.ranks.at(&node);
}

void switchOff(FindIndex& index) {
    index = FindIndex{};
    index.off = true;
}

// Deals ranks between a and b out to a run of inserted lines, in list order.
void spread(FindIndex& index, std::span<LineNode* const> run, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t step = (b - a) / (run.size() + 1);
    std::uint64_t rank = a;
    for (LineNode* node : run) {
        rank += step;
        index.edited.insert(node);
        index.insertedRanks.push_back(rank);
        index.ranks[node] = rank;
    }
}

// Sets everything up from the list as it is, in one walk. Lines keep their
// order in the list, so ranks come out ascending, and the loaded lines missing
// between two that are still there are the deleted ones.
void build(FindIndex& index, const LineList& list) {
    index.places = loadedCount(list);
    index.edited.clear();
    index.insertedRanks.clear();
    index.ranks.clear();
    index.deletedPlaces.clear();
    if (!list.edited) {
        index.built = true; // every line is as loaded: nothing to rank apart
        return;
    }
    std::vector<LineNode*> run;
    std::uint64_t before = 0;
    int expected = 0; // the load place of the next loaded line, if none was deleted
    for (LineId id = list.headId; id != NO_LINE;) {
        LineNode* node = nodeAt(list, id);
        const int place = id < list.loadedEnd ? static_cast<int>(id) - 1 : -1;
        id = node->next;
        if (place < 0) {
            run.push_back(node);
            continue;
        }
        for (; expected < place; expected++) {
            index.deletedPlaces.push_back(expected);
        }
        expected = place + 1;
        const std::uint64_t rank = loadedRank(static_cast<std::size_t>(place));
        if (!run.empty()) {
            spread(index, run, before, rank);
            run.clear();
        }
        if (loadedLine(list, place) == nullptr) {
            index.edited.insert(node);
        }
        before = rank;
    }
    for (; expected < index.places; expected++) {
        index.deletedPlaces.push_back(expected);
    }
    spread(index, run, before, loadedRank(static_cast<std::size_t>(index.places)));
    index.built = true;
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

// The key of an argument, built where the last one was, so that looking a
// known argument up takes no memory.
const std::string& keyOf(FindIndex& index, std::string_view text, FindKind kind, bool fold) {
    std::string& key = index.lookUpKey;
    key.assign(1, kind == FindKind::LineStart ? 'L' : 'F');
    key += fold ? 'f' : 'c';
    key += text;
    return key;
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
        index.ranks[run[i]] = rank;
    }
    inserted.insert(inserted.begin() + insertedAt, ranks.begin(), ranks.end());
}

// The first of the lines in list order at or after rank.
auto matchAt(const FindIndex& index, const LineList& list, std::vector<LineNode*>& lines,
             std::uint64_t rank) {
    return std::lower_bound(lines.begin(), lines.end(), rank,
                            [&](const LineNode* line, std::uint64_t wanted) {
                                return rankOf(index, list, *line) < wanted;
                            });
}

// Files the edited line under every argument its text matches, or takes it
// away from them.
void fileLine(FindIndex& index, const LineList& list, LineNode& node, bool away) {
    matchingKeys(index.keys, lineText(list, node), index.scratch);
    const std::uint64_t rank = rankOf(index, list, node);
    for (int id : index.scratch) {
        std::vector<LineNode*>& lines = index.finds[static_cast<std::size_t>(id)].matches;
        const auto at = matchAt(index, list, lines, rank);
        const bool there = at != lines.end() && *at == &node;
        if (away && there) {
            lines.erase(at);
        } else if (!away && !there) {
            lines.insert(at, &node);
        }
    }
}

// The argument's number, filed as a new one when the index does not know it
// yet; false when the index cannot take it.
bool numberOf(FindIndex& index, std::string_view text, FindKind kind, bool fold, int& number) {
    const std::string& key = keyOf(index, text, kind, fold);
    if (const auto at = index.numbers.find(key); at != index.numbers.end()) {
        number = at->second;
        return true;
    }
    number = static_cast<int>(index.finds.size());
    index.numbers.emplace(key, number);
    if (index.finds.empty()) {
        index.keys.fold = fold;
    } else if (index.keys.fold != fold) {
        return false; // one run folds all its finds or none
    }
    addKey(index.keys, text, kind);
    index.finds.emplace_back();
    return true;
}

// Files the lines edited so far under the arguments numbered from first on.
void takeEdited(FindIndex& index, const LineList& list, std::size_t first) {
    if (index.edited.empty() || first == index.finds.size()) {
        return;
    }
    std::vector<std::pair<std::uint64_t, LineNode*>> ranked;
    for (LineNode* node : index.edited) {
        ranked.emplace_back(rankOf(index, list, *node), node);
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& [rank, node] : ranked) {
        matchingKeys(index.keys, lineText(list, *node), index.scratch, first);
        for (int id : index.scratch) {
            index.finds[static_cast<std::size_t>(id)].matches.push_back(node);
        }
    }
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
    if (!entry.matches.empty()) {
        LineNode* first = entry.matches.front();
        const std::uint64_t rank = rankOf(index, list, *first);
        if (rank < limit) {
            const std::size_t at = matchIn(lineText(list, *first), needle, kind);
            return FindResult{first, lineIndexOf(index, rank), static_cast<int>(at)};
        }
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
        if (!index.built) {
            build(index, list);
        }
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

void prepareFinds(FindIndex& index, const LineList& list, std::span<const FindRequest> requests,
                  bool fold) {
    if (index.off || requests.empty()) {
        return;
    }
    try {
        if (!index.built) {
            build(index, list);
        }
        const std::size_t known = index.finds.size();
        index.numbers.reserve(index.numbers.size() + requests.size());
        std::vector<FindRequest> fresh;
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
        const std::vector<int> first = firstMatches(list, fresh, fold);
        for (std::size_t i = 0; i < first.size(); i++) {
            index.finds[known + i].resumeAt = first[i];
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void noteTextChange(FindIndex& index, const LineList& list, LineNode& node) {
    if (index.off || !index.built) {
        return;
    }
    try {
        if (!index.edited.insert(&node).second) {
            fileLine(index, list, node, true); // its old text matches no more
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void noteTextChanged(FindIndex& index, const LineList& list, LineNode& node) {
    if (index.off || !index.built) {
        return;
    }
    try {
        fileLine(index, list, node, false);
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
            index.ranks.emplace(&node, rank);
            auto& inserted = index.insertedRanks;
            inserted.insert(std::lower_bound(inserted.begin(), inserted.end(), rank), rank);
        }
        index.edited.insert(&node);
        fileLine(index, list, node, false);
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
        if (index.edited.erase(&node) != 0) {
            fileLine(index, list, node, true);
        }
        if (place >= 0) {
            auto& deleted = index.deletedPlaces;
            deleted.insert(std::lower_bound(deleted.begin(), deleted.end(), place), place);
        } else {
            auto& inserted = index.insertedRanks;
            inserted.erase(std::lower_bound(inserted.begin(), inserted.end(), rank));
            index.ranks.erase(&node);
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}
