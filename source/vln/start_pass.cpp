// The word-by-word pass of a few LL finds over the loaded lines.
#include "start_pass.h"

#include "base/ascii_case.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t WORD = 8;

// One argument still looked for: its needle, and for one of eight bytes or
// more the word of its last eight, where a line must hold them too.
struct WordStart {
    std::size_t id;
    Needle needle;
    std::size_t at = 0; // where the word lies in the argument and the line
    std::uint64_t word = 0;
    bool worded = false; // false for an argument shorter than a word: no word test
};

std::uint64_t wordAt(const char* bytes, bool fold) {
    std::uint64_t word;
    std::memcpy(&word, bytes, WORD);
    return fold ? asciiUpper8(word) : word;
}

WordStart wordStartOf(std::size_t id, std::string_view text, bool fold) {
    WordStart start{id, prepareNeedle(text, fold)};
    if (text.size() >= WORD) {
        start.at = text.size() - WORD;
        start.word = wordAt(text.data() + start.at, false); // folded already
        start.worded = true;
    }
    return start;
}

// The arguments still looked for: those with a word in the order of its
// place, then the shorter ones. The words of one place form a group, whose
// filter has a bit set for each of its words, so that a line's word is read
// once for the group and nearly every line is turned away by one bit.
struct Group {
    std::size_t at;
    std::uint64_t filter = 0;
    std::size_t first, end; // its arguments
};

struct Sought {
    std::array<WordStart, MOST_WORD_STARTS> starts;
    std::size_t count = 0;
    std::array<Group, MOST_WORD_STARTS> groups;
    std::size_t groupCount = 0;
    std::size_t shortFrom = 0; // the first argument without a word
};

unsigned filterBit(std::uint64_t word) {
    return static_cast<unsigned>((word * 0x9E3779B97F4A7C15u) >> 58);
}

// Drops the arguments found, orders the rest and forms their groups.
void formGroups(Sought& sought, const std::vector<int>& first) {
    WordStart* begin = sought.starts.data();
    WordStart* end = std::remove_if(begin, begin + sought.count,
                                    [&](const WordStart& s) { return first[s.id] != -1; });
    sought.count = static_cast<std::size_t>(end - begin);
    std::sort(begin, end, [](const WordStart& a, const WordStart& b) {
        return a.worded != b.worded ? a.worded : a.at < b.at;
    });
    sought.groupCount = 0;
    sought.shortFrom = sought.count;
    for (std::size_t k = 0; k < sought.count; k++) {
        const WordStart& start = sought.starts[k];
        if (!start.worded) {
            sought.shortFrom = k;
            break;
        }
        if (sought.groupCount == 0 || sought.groups[sought.groupCount - 1].at != start.at) {
            sought.groups[sought.groupCount++] = Group{start.at, 0, k, k};
        }
        Group& group = sought.groups[sought.groupCount - 1];
        group.filter |= std::uint64_t{1} << filterBit(start.word);
        group.end = k + 1;
    }
}

// Whether the argument starts the line (a line shorter than it does not).
bool startsLine(const WordStart& start, std::string_view line) {
    return matchIn(line, start.needle, FindKind::LineStart) == 0;
}

// Tests one line against every argument still looked for; true when one
// was found there.
bool testLine(const Sought& sought, std::string_view text, bool fold, int place,
              std::vector<int>& first) {
    bool found = false;
    for (std::size_t g = 0; g < sought.groupCount; g++) {
        const Group& group = sought.groups[g];
        if (text.size() < group.at + WORD) {
            continue;
        }
        const std::uint64_t word = wordAt(text.data() + group.at, fold);
        if ((group.filter >> filterBit(word) & 1u) == 0) {
            continue;
        }
        for (std::size_t k = group.first; k < group.end; k++) {
            const WordStart& start = sought.starts[k];
            if (word == start.word && startsLine(start, text)) {
                first[start.id] = place;
                found = true;
            }
        }
    }
    for (std::size_t k = sought.shortFrom; k < sought.count; k++) {
        if (startsLine(sought.starts[k], text)) {
            first[sought.starts[k].id] = place;
            found = true;
        }
    }
    return found;
}

} // namespace

void firstStartsByWord(const LineList& list, std::span<const FindRequest> requests, bool fold,
                       std::vector<int>& first) {
    Sought sought;
    for (std::size_t id = 0; id < requests.size() && sought.count < MOST_WORD_STARTS; id++) {
        if (requests[id].kind == FindKind::LineStart && first[id] == -1) {
            sought.starts[sought.count++] = wordStartOf(id, requests[id].text, fold);
        }
    }
    formGroups(sought, first);
    const int places = loadedCount(list);
    for (int place = 0; place < places && sought.count > 0; place++) {
        const LineNode* line = loadedLine(list, place);
        if (line != nullptr && testLine(sought, lineText(list, *line), fold, place, first)) {
            formGroups(sought, first);
        }
    }
}
