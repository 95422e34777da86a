// The search of the loaded block for a few FS arguments, sixteen places at
// a time.
#include "block_search.h"

#include "base/ascii_case.h"
#include "probe_lanes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Start places tested for every argument before the next window; small
// enough for the window to stay in the processor's cache meanwhile.
constexpr std::size_t WINDOW = 64u << 10;

// Below this the block is searched at once, probed on the argument's first
// and last byte; above it the probe is chosen on samples of the block.
constexpr std::size_t SAMPLED_SIZE = 256u << 10;
constexpr std::size_t SAMPLES = 8;
constexpr std::size_t SAMPLE_SIZE = 2048;
constexpr std::size_t MOST_PROBE_BYTES = 6;

// How many places of the samples pass the probe.
int passingInSamples(const LineList& list, std::size_t length, const Lanes& lanes) {
    const std::size_t room = list.loadedSize - length - SAMPLE_SIZE - 16;
    int passed = 0;
    for (std::size_t s = 0; s < SAMPLES; s++) {
        const char* sample = list.loadedBytes + room / (SAMPLES - 1) * s;
        for (std::size_t at = 0; at < SAMPLE_SIZE; at += 16) {
            passed += std::popcount(passing(sample + at, lanes));
        }
    }
    return passed;
}

// A probe and the share of the file's places that pass it, as measured on
// the samples (0 for a block too small to be sampled).
struct Choice {
    Probe probe;
    double passing;
};

// Of a few bytes spread over the argument, the two that together let the
// fewest places of the file through: a file of lines alike in their first
// and last bytes lets nearly every line pass those two.
Choice chooseProbe(const LineList& list, std::string_view text, bool fold) {
    const std::size_t last = text.size() - 1;
    Choice best{probeOf(text, fold, 0, last), 0};
    if (list.loadedSize < SAMPLED_SIZE + text.size()) {
        return best;
    }
    int fewest = passingInSamples(list, text.size(), lanesOf(best.probe));
    const std::size_t spread = std::min(MOST_PROBE_BYTES, text.size());
    for (std::size_t i = 0; i < spread && fewest > 0 && spread > 2; i++) {
        for (std::size_t j = i + 1; j < spread; j++) {
            const Probe probe =
                probeOf(text, fold, i * last / (spread - 1), j * last / (spread - 1));
            const int passed = passingInSamples(list, text.size(), lanesOf(probe));
            if (passed < fewest) {
                fewest = passed;
                best.probe = probe;
            }
        }
    }
    best.passing = fewest / static_cast<double>(SAMPLES * SAMPLE_SIZE);
    return best;
}

struct Sought {
    std::size_t id; // the request
    Needle needle;
    // The argument's first eight bytes (fewer when it is shorter) as one word
    // read from memory, and the mask of those bytes: a quick test of a
    // candidate before it is compared whole.
    std::uint64_t head, headMask;
    std::size_t next = 0; // no match of it can start before this place
};

// The arguments of one length whose probes are the same (the keys of a
// keyed file, or a single argument): one sixteen-wide test of a place serves
// them all, and each of them still looked for is tried at a place that
// passes.
struct Group {
    Probe probe;
    Lanes lanes;
    std::size_t length;
    std::size_t at = 0; // the next place of the block to test
    std::vector<Sought> members;
};

bool sameProbe(const Probe& a, const Probe& b) {
    return a.at[0] == b.at[0] && a.at[1] == b.at[1] && a.mask[0] == b.mask[0] &&
           a.mask[1] == b.mask[1] && a.key[0] == b.key[0] && a.key[1] == b.key[1];
}

Sought soughtOf(std::size_t id, std::string_view text, bool fold) {
    Sought sought{id, prepareNeedle(text, fold), 0, 0};
    const std::size_t n = std::min<std::size_t>(8, text.size());
    unsigned char ones[8] = {};
    std::fill(ones, ones + n, 0xFF);
    std::memcpy(&sought.head, text.data(), n);
    std::memcpy(&sought.headMask, ones, 8);
    return sought;
}

// False where the eight bytes at at (which may all be read) cannot begin a
// match.
bool headPasses(const char* at, const Sought& sought) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    word = sought.needle.fold ? asciiUpper8(word) : word;
    return (word & sought.headMask) == sought.head;
}

std::size_t offsetOf(const LineList& list, const LineNode& line) {
    return static_cast<std::size_t>(lineText(list, line).data() - list.loadedBytes);
}

// The first loaded line still as loaded from place on, or -1.
int viewFrom(const LineList& list, int place, int end) {
    while (place < end && loadedLine(list, place) == nullptr) {
        place++;
    }
    return place < end ? place : -1;
}

// A match in the block, told where it lies: the place of the line whose
// text holds it, or -1, and then the next place of the block where a match
// can lie.
struct Holding {
    int place;
    std::size_t next;
};

// The lines' texts lie in the block in the order of their places, so the
// line that can hold a match at at is the last one, still as loaded, that
// starts at or before it; lines changed or deleted since have no text there
// and are stepped over. A match that starts past the end of that line lies
// in bytes no line views any longer, up to the next line's start.
Holding lineHolding(const LineList& list, std::size_t at, std::size_t length) {
    const int count = loadedCount(list);
    int low = 0, high = count, holder = -1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int place = viewFrom(list, middle, high);
        if (place >= 0 && offsetOf(list, *loadedLine(list, place)) <= at) {
            holder = place;
            low = place + 1;
        } else {
            high = middle;
        }
    }
    std::size_t end = 0;
    if (holder >= 0) {
        const LineNode& line = *loadedLine(list, holder);
        end = offsetOf(list, line) + lineText(list, line).size();
        if (at + length <= end) {
            return Holding{holder, 0};
        }
    }
    if (at < end) {
        return Holding{-1, at + 1};
    }
    const int after = viewFrom(list, holder + 1, count);
    return Holding{-1, after >= 0 ? offsetOf(list, *loadedLine(list, after)) : list.loadedSize};
}

Holding tryAt(const LineList& list, const Sought& sought, std::size_t at) {
    const std::size_t length = sought.needle.text.size();
    if (matchIn(std::string_view(list.loadedBytes + at, length), sought.needle,
                FindKind::LineStart) != 0) {
        return Holding{-1, at + 1};
    }
    return lineHolding(list, at, length);
}

// Where the sixteen-wide test of an argument of that length stops in a
// window ending at to: its probe bytes and eight bytes from each place must
// lie in the block.
std::size_t wideEnd(const LineList& list, std::size_t length, std::size_t to) {
    to = std::min(to, list.loadedSize - length + 1);
    const std::size_t reach = std::max<std::size_t>(length, 8);
    return list.loadedSize >= reach ? std::min(to, list.loadedSize - reach + 1) : 0;
}

// Tries a member of a group at a candidate place that passed the probe;
// true when the match there is its first.
bool triedAt(const LineList& list, Sought& member, std::size_t candidate, std::vector<int>& first) {
    if (candidate < member.next || !headPasses(list.loadedBytes + candidate, member)) {
        return false;
    }
    const Holding holding = tryAt(list, member, candidate);
    if (holding.place >= 0) {
        first[member.id] = holding.place;
        return true;
    }
    member.next = holding.next;
    return false;
}

// The places a member has still to try before to, one by one, past the end
// of the group's sixteen-wide test; true when it found its first match.
bool triedToEnd(const LineList& list, const Sought& member, std::size_t from, std::size_t to,
                std::vector<int>& first) {
    for (std::size_t at = std::max(from, member.next); at < to;) {
        const Holding holding = tryAt(list, member, at);
        if (holding.place >= 0) {
            first[member.id] = holding.place;
            return true;
        }
        at = holding.next;
    }
    return false;
}

// Tries every member still looked for at each place from at on that passed
// the probe (a bit of passed a place), in the order of the places, so that
// a member's first match is the first place it holds; a member that finds
// its line leaves the group (the order of the members does not matter).
// True when none is left.
bool triedPassing(const LineList& list, Group& group, std::size_t at, std::uint32_t passed,
                  std::vector<int>& first) {
    std::vector<Sought>& members = group.members;
    for (std::uint32_t lanes = passed; lanes != 0; lanes &= lanes - 1) {
        const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(lanes));
        for (std::size_t i = 0; i < members.size();) {
            if (!triedAt(list, members[i], candidate, first)) {
                i++;
                continue;
            }
            members[i] = std::move(members.back());
            members.pop_back();
            if (members.empty()) {
                return true;
            }
        }
    }
    return false;
}

// Tests the places of the block before to from the group's next one on,
// thirty-two and then sixteen at a time while the probe's bytes lie in the
// block, then one by one.
void searchGroupBefore(const LineList& list, Group& group, std::size_t to,
                       std::vector<int>& first) {
    const std::size_t wide = wideEnd(list, group.length, to);
    to = std::min(to, list.loadedSize - group.length + 1);
    const Lanes lanes = group.lanes;
    std::size_t at = group.at;
    for (; at + 32 <= wide; at += 32) {
        const std::uint32_t passed = passing(list.loadedBytes + at, lanes) |
                                     passing(list.loadedBytes + at + 16, lanes) << 16;
        if (passed != 0 && triedPassing(list, group, at, passed, first)) {
            return;
        }
    }
    for (; at + 16 <= wide; at += 16) {
        const std::uint32_t passed = passing(list.loadedBytes + at, lanes);
        if (passed != 0 && triedPassing(list, group, at, passed, first)) {
            return;
        }
    }
    std::erase_if(group.members,
                  [&](const Sought& member) { return triedToEnd(list, member, at, to, first); });
    group.at = std::max(at, to);
}

// Puts an argument into the group of the same probe and length, made for it
// when there is none yet.
void joinGroup(std::vector<Group>& groups, Sought sought, const Probe& probe) {
    const std::size_t length = sought.needle.text.size();
    for (Group& group : groups) {
        if (group.length == length && sameProbe(group.probe, probe)) {
            group.members.push_back(std::move(sought));
            return;
        }
    }
    groups.push_back(Group{probe, lanesOf(probe), length, 0, {}});
    groups.back().members.push_back(std::move(sought));
}

} // namespace

bool firstInBlock(const LineList& list, std::span<const FindRequest> requests, bool fold,
                  std::vector<int>& first, double mostCost) {
    std::vector<Group> groups;
    double cost = 0;
    for (std::size_t id = 0; id < requests.size(); id++) {
        const FindRequest& request = requests[id];
        if (request.kind == FindKind::Anywhere && first[id] == -1 && !request.text.empty() &&
            request.text.size() <= list.loadedSize) {
            const Choice choice = chooseProbe(list, request.text, fold);
            cost += BLOCK_SEARCH_COST.place + BLOCK_SEARCH_COST.candidate * choice.passing;
            if (cost > mostCost) {
                return false;
            }
            joinGroup(groups, soughtOf(id, request.text, fold), choice.probe);
        }
    }
    for (std::size_t from = 0; from < list.loadedSize && !groups.empty(); from += WINDOW) {
        const std::size_t to = from + std::min(WINDOW, list.loadedSize - from);
        for (Group& group : groups) {
            searchGroupBefore(list, group, to, first);
        }
        std::erase_if(groups, [](const Group& group) { return group.members.empty(); });
    }
    return true;
}
