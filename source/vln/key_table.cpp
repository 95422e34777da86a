// The table of find arguments filed under windows of their bytes.
#include "key_table.h"

#include "base/ascii_case.h"
#include "word_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t WINDOW = 8;
// A window shared by more arguments than this counts as full when an FS
// argument looks for the least shared of its windows.
constexpr int CROWDED = 64;
// An FS argument of at least WINDOW + SAMPLE - 1 bytes is filed under SAMPLE
// windows one after the other, so that one of them starts at a place that a
// multiple of SAMPLE, wherever the argument lies in a text: a text is probed
// for those at every SAMPLE-th place only.
constexpr std::size_t SAMPLE = 4;

// Where letters are folded, a window's key is taken from its bytes without
// their bit 0x20, which is all that tells a small ASCII letter from its
// capital: the key is then one for both cases (and for some other pairs of
// bytes, which the comparison of the whole argument tells apart), and a text
// need not be folded to be probed.
std::uint64_t keyBits(std::uint64_t word, bool fold) {
    return fold ? word & ~std::uint64_t{0x2020202020202020} : word;
}

// The bytes of text from at on, as many as are left up to eight, in the
// order a little-endian load gives them, as the keys take them.
std::uint64_t loadWord(std::string_view text, std::size_t at, bool fold) {
    std::uint64_t word = 0;
    const std::size_t left = text.size() - at;
    if constexpr (std::endian::native == std::endian::little) {
        if (left >= WINDOW) {
            std::memcpy(&word, text.data() + at, WINDOW);
        } else {
            std::memcpy(&word, text.data() + at, left);
        }
    } else {
        for (std::size_t i = 0; i < WINDOW && i < left; i++) {
            word |= std::uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
        }
    }
    return keyBits(word, fold);
}

std::uint64_t firstBytes(std::uint64_t word, std::size_t length) {
    return length >= WINDOW ? word : word & ((std::uint64_t{1} << (8 * length)) - 1);
}

// A window's key in the tables: the high 32 bits of one product of its
// bytes, mixed with its length, so that every byte of the window counts in
// the key's highest bits; the tables take their slot and their filter bit
// from those. Two windows of one key share a slot's entries, which are
// compared whole anyway.
std::uint32_t windowKey(std::uint64_t word, std::size_t length) {
    return static_cast<std::uint32_t>(
        ((word ^ (length * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu) >> 32);
}

// How far a key is shifted down for a table of that many entries, a power
// of two.
unsigned shiftFor(std::size_t size) {
    return 32 - static_cast<unsigned>(std::countr_zero(size));
}

// The slot of a key: its highest bits. A slot's entries are those of every
// key with those bits, told apart by their own keys.
std::size_t slotOf(const WindowTable& table, std::uint32_t key) {
    return key >> shiftFor(table.slotFirst.size());
}

// The filter holds 32 bits a slot, the key's highest bits picking one.
bool inFilter(const std::uint64_t* filter, unsigned shift, std::uint32_t key) {
    const std::uint32_t bit = key >> shift;
    return (filter[bit / 64] >> (bit % 64) & 1) != 0;
}

unsigned filterShift(const WindowTable& table) {
    return shiftFor(table.filter.size() * 64);
}

void setFilter(WindowTable& table, std::uint32_t key) {
    const std::uint32_t bit = key >> filterShift(table);
    table.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// A slot for every window filed at least, and 32 filter bits a slot: the
// slots and the filter are laid out afresh from the entries as they grow.
void makeRoom(WindowTable& table) {
    const std::size_t used = table.entryId.size() + 1;
    if (used <= table.slotFirst.size()) {
        return;
    }
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * used, 64));
    table.slotFirst.assign(size, -1);
    table.filter.assign(size / 2, 0);
    for (std::size_t e = 0; e < table.entryKey.size(); e++) {
        const std::size_t slot = slotOf(table, table.entryKey[e]);
        table.entryNext[e] = table.slotFirst[slot];
        table.slotFirst[slot] = static_cast<int>(e);
        setFilter(table, table.entryKey[e]);
    }
}

int sharing(const WindowTable& table, std::uint32_t key) {
    int count = 0;
    for (int e = table.slotFirst[slotOf(table, key)]; e != -1 && count <= CROWDED;
         e = table.entryNext[static_cast<std::size_t>(e)]) {
        count += table.entryKey[static_cast<std::size_t>(e)] == key ? 1 : 0;
    }
    return count;
}

void file(WindowTable& table, std::uint32_t key, std::size_t length, std::size_t offset, int id) {
    makeRoom(table);
    const std::size_t slot = slotOf(table, key);
    table.entryKey.push_back(key);
    table.entryId.push_back(id);
    table.entryNext.push_back(table.slotFirst[slot]);
    table.entryOffset.push_back(static_cast<std::uint16_t>(offset));
    table.slotFirst[slot] = static_cast<int>(table.entryId.size()) - 1;
    table.lengths |= 1u << length;
    setFilter(table, key);
}

// Where the least shared run of count windows of eight of an FS argument
// starts; of runs shared alike the last, since the arguments of a keyed file
// tend to differ at their end, and their starts stand in every line.
std::size_t leastShared(const WindowTable& table, std::string_view text, bool fold,
                        std::size_t count) {
    std::size_t best = text.size() - (WINDOW + count - 1);
    int fewest = count * (CROWDED + 1) + 1;
    for (std::size_t at = best + 1; at-- > 0 && fewest > 0;) {
        int shared = 0;
        for (std::size_t i = 0; i < count && !table.slotFirst.empty(); i++) {
            shared += sharing(table, windowKey(loadWord(text, at + i, fold), WINDOW));
        }
        if (shared < fewest) {
            fewest = shared;
            best = at;
        }
    }
    return best;
}

// The text as the probes read it, in the table's line: followed by eight
// zero bytes, so that a word can be loaded at every place of it.
const char* paddedText(KeyTable& table, std::string_view text) {
    std::string& line = table.line;
    if (line.size() < text.size() + WINDOW) {
        line.resize(text.size() + WINDOW);
    }
    char* out = line.data();
    std::memcpy(out, text.data(), text.size());
    std::memset(out + text.size(), 0, WINDOW);
    return out;
}

// Whether the text holds the argument (folded already when letters are) at
// its start, letters folded when asked.
bool holdsAt(const char* text, std::string_view argument, bool fold) {
    if (!fold) {
        return std::memcmp(text, argument.data(), argument.size()) == 0;
    }
    for (std::size_t i = 0; i < argument.size(); i++) {
        if (asciiUpper(text[i]) != argument[i]) {
            return false;
        }
    }
    return true;
}

// The eight bytes at at of a padded text, in the order a little-endian load
// gives them.
std::uint64_t wordAt(const char* padded, std::size_t at) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, padded + at, WINDOW);
    } else {
        for (std::size_t i = 0; i < WINDOW; i++) {
            word |= std::uint64_t{static_cast<unsigned char>(padded[at + i])} << (8 * i);
        }
    }
    return word;
}

// Takes each argument from from on filed under the key of the window at at
// that the text holds where the window puts it, once per probe.
void takeFiled(KeyTable& table, const WindowTable& windows, std::string_view padded,
               std::uint32_t key, std::size_t at, std::size_t from, std::vector<int>& ids) {
    for (int e = windows.slotFirst[slotOf(windows, key)]; e != -1;
         e = windows.entryNext[static_cast<std::size_t>(e)]) {
        const auto entry = static_cast<std::size_t>(e);
        const auto id = static_cast<std::size_t>(windows.entryId[entry]);
        const std::size_t offset = windows.entryOffset[entry];
        if (windows.entryKey[entry] != key || id < from || table.marks[id] == table.probes ||
            offset > at) {
            continue;
        }
        const std::string_view argument = keyText(table, id);
        if (argument.size() <= padded.size() - (at - offset) &&
            holdsAt(padded.data() + at - offset, argument, table.fold)) {
            table.marks[id] = table.probes;
            ids.push_back(static_cast<int>(id));
        }
    }
}

// The FS arguments filed under a window of the text, for each window length
// in use at every step-th place.
void probeAnywhere(KeyTable& table, const WindowTable& windows, std::string_view padded,
                   std::size_t step, std::size_t from, std::vector<int>& ids) {
    const std::uint64_t* filter = windows.filter.data();
    const unsigned shift = filterShift(windows);
    for (unsigned lengths = windows.lengths; lengths != 0; lengths &= lengths - 1) {
        const auto length = static_cast<std::size_t>(std::countr_zero(lengths));
        const std::uint64_t counted = firstBytes(keyBits(~std::uint64_t{0}, table.fold), length);
        for (std::size_t at = 0; at + length <= padded.size(); at += step) {
            const std::uint32_t key = windowKey(wordAt(padded.data(), at) & counted, length);
            if (inFilter(filter, shift, key)) {
                takeFiled(table, windows, padded, key, at, from, ids);
            }
        }
    }
}

// An LL argument is filed under the last eight of its bytes (all of them
// when it is shorter), where arguments of a keyed file tend to differ, with
// their place: a line can match it only when they stand there.
std::uint32_t startKey(std::uint64_t word, std::size_t place, std::size_t length) {
    return windowKey(firstBytes(word, length), length + 16 * place);
}

// The LL arguments a line start matches: one probe for each place of a last
// window in use, in ascending order of place.
void probeStart(KeyTable& table, std::string_view padded, std::size_t from, std::vector<int>& ids) {
    const WindowTable& windows = table.lineStarts;
    const std::uint64_t* filter = windows.filter.data();
    const unsigned shift = filterShift(windows);
    const std::uint64_t counted = keyBits(~std::uint64_t{0}, table.fold);
    for (const std::uint32_t window : table.startWindows) {
        const std::size_t place = window / 16;
        const std::size_t length = window % 16;
        if (place + length > padded.size()) {
            if (place > padded.size()) {
                return;
            }
            continue;
        }
        const std::uint32_t key = startKey(wordAt(padded.data(), place) & counted, place, length);
        if (inFilter(filter, shift, key)) {
            takeFiled(table, windows, padded, key, place, from, ids);
        }
    }
}

} // namespace

void reserveKeys(KeyTable& table, std::size_t count, std::size_t bytes) {
    table.bytes.reserve(table.bytes.size() + bytes);
    table.starts.reserve(table.starts.size() + count);
    table.kinds.reserve(table.kinds.size() + count);
    table.marks.reserve(table.marks.size() + count);
    for (WindowTable* windows : {&table.lineStarts, &table.anywhere, &table.sampled}) {
        const std::size_t entries = windows == &table.sampled ? SAMPLE * count : count;
        windows->entryKey.reserve(windows->entryKey.size() + entries);
        windows->entryId.reserve(windows->entryId.size() + entries);
        windows->entryNext.reserve(windows->entryNext.size() + entries);
        windows->entryOffset.reserve(windows->entryOffset.size() + entries);
    }
}

void addKey(KeyTable& table, std::string_view text, FindKind kind) {
    const int id = static_cast<int>(table.starts.size());
    table.starts.push_back(table.bytes.size());
    table.bytes += text;
    table.kinds.push_back(kind);
    table.marks.push_back(table.probes);
    if (text.empty()) {
        return; // matches nothing here; the index never asks for it
    }
    const std::size_t length = std::min(text.size(), WINDOW);
    if (kind == FindKind::LineStart) {
        const std::size_t place = text.size() - length;
        const auto window = static_cast<std::uint32_t>(16 * place + length);
        auto& windows = table.startWindows;
        const auto at = std::lower_bound(windows.begin(), windows.end(), window);
        if (at == windows.end() || *at != window) {
            windows.insert(at, window);
        }
        table.startsEnd = std::max(table.startsEnd, text.size());
        file(table.lineStarts, startKey(loadWord(text, place, table.fold), place, length), length,
             place, id);
        return;
    }
    if (length < WINDOW) {
        file(table.anywhere, windowKey(firstBytes(loadWord(text, 0, table.fold), length), length),
             length, 0, id);
        return;
    }
    const bool sampled = text.size() >= WINDOW + SAMPLE - 1;
    WindowTable& windows = sampled ? table.sampled : table.anywhere;
    const std::size_t count = sampled ? SAMPLE : 1;
    const std::size_t first = leastShared(windows, text, table.fold, count);
    for (std::size_t at = first; at < first + count; at++) {
        file(windows, windowKey(loadWord(text, at, table.fold), WINDOW), WINDOW, at, id);
    }
}

void matchingKeys(KeyTable& table, std::string_view text, std::vector<int>& ids, std::size_t from,
                  std::size_t room) {
    ids.clear();
    if (text.empty()) {
        return;
    }
    if (++table.probes == 0) { // the marks wrapped around: none may look taken
        std::fill(table.marks.begin(), table.marks.end(), 0);
        table.probes = 1;
    }
    // Without FS arguments only the bytes up to the end of the last LL
    // window can matter.
    const bool starts = table.anywhere.lengths == 0 && table.sampled.lengths == 0;
    const std::string_view probed = starts ? text.substr(0, table.startsEnd) : text;
    // A word is loaded at every place; past the text's end only bytes that
    // the key leaves out.
    const bool inPlace = room + (text.size() - probed.size()) >= WINDOW;
    const std::string_view padded =
        inPlace ? probed : std::string_view(paddedText(table, probed), probed.size());
    if (!table.startWindows.empty()) {
        probeStart(table, padded, from, ids);
    }
    if (table.anywhere.lengths != 0) {
        probeAnywhere(table, table.anywhere, padded, 1, from, ids);
    }
    if (table.sampled.lengths != 0) {
        probeAnywhere(table, table.sampled, padded, SAMPLE, from, ids);
    }
}
