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
    Probe probe;
    Lanes lanes;
    // The argument's first eight bytes (fewer when it is shorter) as one word
    // read from memory, and the mask of those bytes: a quick test of a
    // candidate before it is compared whole.
    std::uint64_t head, headMask;
    std::size_t next = 0; // the next place of the block to test
    int group = -1;       // its group of arguments of one probe and length, if any
};

// The places of a window that pass the probe of a group of arguments (one
// probe, one length), one bit a place from base on: tested once for the
// whole group, so that each of its arguments then steps over 64 places that
// none passes at once.
struct PassBits {
    Probe probe;
    Lanes lanes;
    std::size_t length;
    std::size_t base = 0;
    std::vector<std::uint64_t> words;
};

bool sameProbe(const Probe& a, const Probe& b) {
    return a.at[0] == b.at[0] && a.at[1] == b.at[1] && a.mask[0] == b.mask[0] &&
           a.mask[1] == b.mask[1] && a.key[0] == b.key[0] && a.key[1] == b.key[1];
}

// The bits of the 64 places from at on.
std::uint64_t bitsAt(const PassBits& bits, std::size_t at) {
    const std::size_t offset = at - bits.base;
    const std::size_t word = offset / 64, shift = offset % 64;
    std::uint64_t value = bits.words[word] >> shift;
    if (shift != 0) {
        value |= bits.words[word + 1] << (64 - shift);
    }
    return value;
}

void addBits(PassBits& bits, std::size_t at, std::uint64_t value) {
    const std::size_t offset = at - bits.base;
    const std::size_t word = offset / 64, shift = offset % 64;
    bits.words[word] |= value << shift;
    if (shift != 0) {
        bits.words[word + 1] |= value >> (64 - shift);
    }
}

Sought soughtOf(std::size_t id, std::string_view text, bool fold, const Probe& probe) {
    Sought sought{id, prepareNeedle(text, fold), probe, lanesOf(probe), 0, 0};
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

// The bits of a group's window from from on, up to its wide end.
void fillBits(const LineList& list, PassBits& bits, std::size_t from, std::size_t to) {
    const std::size_t wide = wideEnd(list, bits.length, to);
    bits.base = from;
    bits.words.assign((wide > from ? wide - from : 0) / 64 + 2, 0);
    std::size_t at = from;
    for (; at + 16 <= wide; at += 16) {
        addBits(bits, at, passing(list.loadedBytes + at, bits.lanes));
    }
    if (at < wide && wide >= from + 16) {
        addBits(bits, wide - 16, passing(list.loadedBytes + wide - 16, bits.lanes));
    }
}

// Tests the places of the block before to from the argument's next one on,
// through its group's bits when it has a group; the place of the line of the
// first match, or -1.
int matchBefore(const LineList& list, Sought& sought, const PassBits* bits, std::size_t to) {
    const std::size_t length = sought.needle.text.size();
    const std::size_t wide = wideEnd(list, length, to);
    to = std::min(to, list.loadedSize - length + 1);
    std::size_t& at = sought.next;
    while (at + 16 <= wide) {
        if (bits != nullptr && at + 64 <= wide && bitsAt(*bits, at) == 0) {
            at += 64;
            continue;
        }
        std::size_t next = at; // no match can start before it
        const std::uint32_t passed = bits != nullptr
                                         ? static_cast<std::uint32_t>(bitsAt(*bits, at) & 0xFFFF)
                                         : passing(list.loadedBytes + at, sought.lanes);
        for (std::uint32_t lanes = passed; lanes != 0; lanes &= lanes - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(lanes));
            if (candidate >= next && headPasses(list.loadedBytes + candidate, sought)) {
                const Holding holding = tryAt(list, sought, candidate);
                if (holding.place >= 0) {
                    return holding.place;
                }
                next = holding.next;
            }
        }
        at = std::max(at + 16, next);
    }
    while (at < to) {
        const Holding holding = tryAt(list, sought, at);
        if (holding.place >= 0) {
            return holding.place;
        }
        at = holding.next;
    }
    return -1;
}

// Puts the argument just added into the group of an earlier one of the same
// probe and length, made for the two when there is none yet.
void joinGroup(std::vector<PassBits>& groups, std::vector<Sought>& sought) {
    Sought& added = sought.back();
    for (std::size_t i = 0; i + 1 < sought.size(); i++) {
        Sought& other = sought[i];
        if (other.needle.text.size() == added.needle.text.size() &&
            sameProbe(other.probe, added.probe)) {
            if (other.group < 0) {
                other.group = static_cast<int>(groups.size());
                groups.push_back(
                    PassBits{other.probe, other.lanes, other.needle.text.size(), 0, {}});
            }
            added.group = other.group;
            return;
        }
    }
}

// The groups that still have an argument to look for.
std::vector<bool> activeGroups(const std::vector<PassBits>& groups,
                               const std::vector<Sought>& sought) {
    std::vector<bool> active(groups.size(), false);
    for (const Sought& s : sought) {
        if (s.group >= 0) {
            active[static_cast<std::size_t>(s.group)] = true;
        }
    }
    return active;
}

} // namespace

bool firstInBlock(const LineList& list, std::span<const FindRequest> requests, bool fold,
                  std::vector<int>& first, double mostCost) {
    std::vector<Sought> sought;
    std::vector<PassBits> groups;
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
            sought.push_back(soughtOf(id, request.text, fold, choice.probe));
            joinGroup(groups, sought);
        }
    }
    for (std::size_t from = 0; from < list.loadedSize && !sought.empty(); from += WINDOW) {
        const std::size_t to = from + std::min(WINDOW, list.loadedSize - from);
        const std::vector<bool> active = activeGroups(groups, sought);
        for (std::size_t g = 0; g < groups.size(); g++) {
            if (active[g]) {
                fillBits(list, groups[g], from, to);
            }
        }
        std::erase_if(sought, [&](Sought& s) {
            const PassBits* bits =
                s.group >= 0 ? &groups[static_cast<std::size_t>(s.group)] : nullptr;
            const int place = matchBefore(list, s, bits, to);
            if (place >= 0) {
                first[s.id] = place;
            }
            return place >= 0;
        });
    }
    return true;
}
