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
    int place = loadPlaceOf(list, node);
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
        index.edited.push_back(RankedLine{rank, node});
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
            index.edited.push_back(RankedLine{rank, node});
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

std::string keyOf(std::string_view text, FindKind kind, bool fold) {
    std::string key;
    key += kind == FindKind::LineStart ? 'L' : 'F';
    key += fold ? 'f' : 'c';
    key += text;
    return key;
}

auto editedAt(FindIndex& index, std::uint64_t rank) {
    return std::lower_bound(
        index.edited.begin(), index.edited.end(), rank,
        [](const RankedLine& line, std::uint64_t wanted) { return line.rank < wanted; });
}

// Deals the ranks of the run of inserted lines around node (node included,
// which has none yet) out afresh between the lines around the run, packed
// into the first half of the gap so that the run can grow again for long.
// The run's old ranks are exactly those between the two lines, so they lie
// side by side in the sorted lists and are replaced in place.
void relabelRun(FindIndex& index, const LineList& list, LineNode& node) {
    LineNode* first = &node;
    for (LineNode* before = prevLine(list, *first);
         before != nullptr && loadPlaceOf(list, *before) == -1; before = prevLine(list, *first)) {
        first = before;
    }
    std::vector<LineNode*> run;
    LineNode* after = first;
    for (; after != nullptr && loadPlaceOf(list, *after) == -1; after = nextLine(list, *after)) {
        run.push_back(after);
    }
    LineNode* before = prevLine(list, *first);
    const std::uint64_t a = before != nullptr ? rankOf(index, list, *before) : 0;
    const std::uint64_t b = after != nullptr ? rankOf(index, list, *after)
                                             : loadedRank(static_cast<std::size_t>(index.places));
    auto& edited = index.edited;
    auto& inserted = index.insertedRanks;
    const auto editedFrom = editedAt(index, a + 1);
    const long at = editedFrom - edited.begin();
    edited.erase(editedFrom, editedAt(index, b));
    const auto insertedFrom = std::lower_bound(inserted.begin(), inserted.end(), a + 1);
    const long insertedAt = insertedFrom - inserted.begin();
    inserted.erase(insertedFrom, std::lower_bound(inserted.begin(), inserted.end(), b));
    std::vector<RankedLine> lines;
    std::vector<std::uint64_t> ranks;
    const std::uint64_t step = std::min((b - a) / (2 * (run.size() + 1)), INSERT_STEP);
    for (std::size_t i = 0; i < run.size(); i++) {
        const std::uint64_t rank = a + step * (i + 1);
        lines.push_back(RankedLine{rank, run[i]});
        ranks.push_back(rank);
        index.ranks[run[i]] = rank;
    }
    edited.insert(edited.begin() + at, lines.begin(), lines.end());
    inserted.insert(inserted.begin() + insertedAt, ranks.begin(), ranks.end());
}

FindResult find(FindIndex& index, const LineList& list, const Needle& needle, FindKind kind) {
    if (!index.built) {
        build(index, list);
    }
    int& resume =
        index.resumeAt.try_emplace(keyOf(needle.text, kind, needle.fold), 0).first->second;
    const std::size_t places = static_cast<std::size_t>(index.places);
    std::size_t place = std::min(static_cast<std::size_t>(resume), places);
    std::size_t column = NO_MATCH;
    const LineNode* found = nullptr;
    for (; place < places; place++) {
        found = loadedLine(list, static_cast<int>(place));
        if (found != nullptr && (column = matchIn(lineText(*found), needle, kind)) != NO_MATCH) {
            break;
        }
    }
    resume = static_cast<int>(place);
    const std::uint64_t limit = place < places ? loadedRank(place) : UINT64_MAX;
    for (const RankedLine& line : index.edited) {
        if (line.rank >= limit) {
            break;
        }
        const std::size_t at = matchIn(lineText(*line.node), needle, kind);
        if (at != NO_MATCH) {
            return FindResult{line.node, lineIndexOf(index, line.rank), static_cast<int>(at)};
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
        result = find(index, list, needle, kind);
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
        std::vector<FindRequest> fresh;
        std::vector<int*> resumes;
        for (const FindRequest& request : requests) {
            auto [at, added] =
                index.resumeAt.try_emplace(keyOf(request.text, request.kind, fold), 0);
            if (added) {
                fresh.push_back(request);
                resumes.push_back(&at->second);
            }
        }
        const std::vector<int> first = firstMatches(list, fresh, fold);
        for (std::size_t i = 0; i < first.size(); i++) {
            *resumes[i] = first[i];
        }
    } catch (const std::bad_alloc&) {
        switchOff(index);
    }
}

void noteTextChange(FindIndex& index, const LineList& list, LineNode& node) {
    const int place = loadedPlace(list, node);
    if (place < 0 || index.off || !index.built) {
        return;
    }
    const std::uint64_t rank = loadedRank(static_cast<std::size_t>(place));
    try {
        index.edited.insert(editedAt(index, rank), RankedLine{rank, &node});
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
            return;
        }
        const std::uint64_t rank = a + std::min((b - a) / 2, INSERT_STEP);
        index.ranks.emplace(&node, rank);
        index.edited.insert(editedAt(index, rank), RankedLine{rank, &node});
        auto& inserted = index.insertedRanks;
        inserted.insert(std::lower_bound(inserted.begin(), inserted.end(), rank), rank);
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
        const int place = loadPlaceOf(list, node);
        if (loadedPlace(list, node) < 0) {
            index.edited.erase(editedAt(index, rank));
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
