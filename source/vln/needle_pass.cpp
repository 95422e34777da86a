// The automaton of many find arguments and the pass that feeds it every line.
#include "needle_pass.h"

#include "base/ascii_case.h"
#include "block_search.h"
#include "start_pass.h"
#include "word_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Arguments go into one automaton while its table stays below this many
// entries; more arguments make a further pass.
constexpr std::size_t TABLE_LIMIT = 4u << 20;

// The automaton's pass costs about this many nanoseconds a byte of the file
// whatever the number of arguments (find_pass_benchmark); the block search
// takes a batch when it costs less. It is not even weighed for more than
// MOST_BLOCK_ARGUMENTS FS arguments, which cost more than that before any
// candidate is compared.
constexpr double AUTOMATON_COST = 2.4;
constexpr std::size_t MOST_BLOCK_ARGUMENTS = 32;

struct Automaton {
    int classes = 1;                // class 0: bytes no argument holds
    std::array<int, 256> classOf{}; // a line byte's class, folded when asked
    std::vector<int> next;          // state * classes + class -> state
    std::vector<int> depth;         // length of the state's string
    std::vector<int> ends;          // first request ending at the state, or -1
    std::vector<int> suffixEnds;    // nearest proper suffix state that ends some, or -1
    std::vector<int> alsoEnds;      // by request: the next ending at the same state
};

void takeClasses(Automaton& a, std::span<const FindRequest> requests, bool fold) {
    std::array<int, 256> byteClass{};
    for (const FindRequest& request : requests) {
        for (char c : request.text) {
            int& cls = byteClass[static_cast<unsigned char>(c)];
            if (cls == 0) {
                cls = a.classes++;
            }
        }
    }
    for (int b = 0; b < 256; b++) {
        const char c = static_cast<char>(b);
        a.classOf[static_cast<std::size_t>(b)] =
            byteClass[static_cast<unsigned char>(fold ? asciiUpper(c) : c)];
    }
}

int addState(Automaton& a, int depth) {
    a.next.insert(a.next.end(), static_cast<std::size_t>(a.classes), -1);
    a.depth.push_back(depth);
    a.ends.push_back(-1);
    a.suffixEnds.push_back(-1);
    return static_cast<int>(a.depth.size()) - 1;
}

void addRequests(Automaton& a, std::span<const FindRequest> requests) {
    std::size_t most = 1; // states at most: the root and one a byte
    for (const FindRequest& request : requests) {
        most += request.text.size();
    }
    a.next.reserve(most * static_cast<std::size_t>(a.classes));
    a.depth.reserve(most);
    a.ends.reserve(most);
    a.suffixEnds.reserve(most);
    addState(a, 0);
    a.alsoEnds.assign(requests.size(), -1);
    for (std::size_t id = 0; id < requests.size(); id++) {
        int state = 0;
        for (char c : requests[id].text) {
            const std::size_t at =
                static_cast<std::size_t>(state * a.classes) +
                static_cast<std::size_t>(a.classOf[static_cast<unsigned char>(c)]);
            if (a.next[at] == -1) {
                const int added = addState(a, a.depth[static_cast<std::size_t>(state)] + 1);
                a.next[at] = added;
            }
            state = a.next[at];
        }
        a.alsoEnds[id] = a.ends[static_cast<std::size_t>(state)];
        a.ends[static_cast<std::size_t>(state)] = static_cast<int>(id);
    }
}

// Breadth first: a state's missing moves are those of its longest proper
// suffix in the trie, whose row is complete already.
void linkSuffixes(Automaton& a) {
    const std::size_t classes = static_cast<std::size_t>(a.classes);
    std::vector<int> suffix(a.depth.size(), 0);
    std::vector<int> queue;
    queue.reserve(a.depth.size());
    for (std::size_t c = 0; c < classes; c++) {
        int& to = a.next[c];
        if (to == -1) {
            to = 0;
        } else {
            queue.push_back(to);
        }
    }
    for (std::size_t head = 0; head < queue.size(); head++) {
        const std::size_t s = static_cast<std::size_t>(queue[head]);
        const std::size_t fail = static_cast<std::size_t>(suffix[s]);
        a.suffixEnds[s] = a.ends[fail] != -1 ? static_cast<int>(fail) : a.suffixEnds[fail];
        for (std::size_t c = 0; c < classes; c++) {
            int& to = a.next[s * classes + c];
            const int fallback = a.next[fail * classes + c];
            if (to == -1) {
                to = fallback;
            } else {
                suffix[static_cast<std::size_t>(to)] = fallback;
                queue.push_back(to);
            }
        }
    }
}

struct Pass {
    const Automaton& a;
    std::span<const FindRequest> requests;
    std::vector<int>& first;
    std::size_t left;
    int place;

    void take(int state, FindKind kind) {
        for (int id = a.ends[static_cast<std::size_t>(state)]; id != -1;
             id = a.alsoEnds[static_cast<std::size_t>(id)]) {
            const std::size_t i = static_cast<std::size_t>(id);
            if (requests[i].kind == kind && first[i] == -1) {
                first[i] = place;
                left--;
            }
        }
    }
    void takeAnywhere(int state) {
        for (int s = state; s != -1; s = a.suffixEnds[static_cast<std::size_t>(s)]) {
            take(s, FindKind::Anywhere);
        }
    }
};

// The moves packed for the pass, in the table's own memory (the table is
// gone afterwards): where the next state's row starts, times four, with bit
// 1 set where the move is an edge of the trie (the state one byte deeper)
// and bit 0 where the next state ends some argument or has a suffix that
// does. So a move costs one load and an add, and a state is worked out only
// where something may end.
std::vector<int> packMoves(Automaton& a) {
    const std::size_t classes = static_cast<std::size_t>(a.classes);
    for (std::size_t from = 0; from < a.depth.size(); from++) {
        for (std::size_t c = 0; c < classes; c++) {
            int& move = a.next[from * classes + c];
            const std::size_t to = static_cast<std::size_t>(move);
            const bool edge = a.depth[to] == a.depth[from] + 1;
            const bool ends = a.ends[to] != -1 || a.suffixEnds[to] != -1;
            move = static_cast<int>(to * classes * 4 + (edge ? 2 : 0) + (ends ? 1 : 0));
        }
    }
    return std::move(a.next);
}

std::uint32_t step(const Automaton& a, const std::vector<int>& moves, std::uint32_t move,
                   unsigned char byte) {
    return static_cast<std::uint32_t>(
        moves[(move >> 2) + static_cast<std::uint32_t>(a.classOf[byte])]);
}

int stateOf(const Automaton& a, std::uint32_t move) {
    return static_cast<int>((move >> 2) / static_cast<std::uint32_t>(a.classes));
}

// While every move has been an edge of the trie, the line so far is a path
// of it and LL arguments can match; after that only FS arguments, and only
// at states that end one.
void feedLine(Pass& pass, const std::vector<int>& moves, std::string_view text, bool anywhere) {
    const Automaton& a = pass.a;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t move = 0;
    std::size_t i = 0;
    for (; i < text.size(); i++) {
        move = step(a, moves, move, bytes[i]);
        if ((move & 2) == 0) {
            break;
        }
        if ((move & 1) != 0) {
            pass.take(stateOf(a, move), FindKind::LineStart);
            if (anywhere) {
                pass.takeAnywhere(stateOf(a, move));
            }
        }
    }
    if (!anywhere || i == text.size()) {
        return;
    }
    for (;;) {
        if ((move & 1) != 0) {
            pass.takeAnywhere(stateOf(a, move));
        }
        if (++i == text.size()) {
            return;
        }
        move = step(a, moves, move, bytes[i]);
    }
}

void runPass(const LineList& list, std::span<const FindRequest> requests, bool fold,
             std::vector<int>& first) {
    Automaton a;
    takeClasses(a, requests, fold);
    addRequests(a, requests);
    linkSuffixes(a);
    const bool anywhere = std::any_of(requests.begin(), requests.end(), [](const FindRequest& r) {
        return r.kind == FindKind::Anywhere;
    });
    const std::vector<int> moves = packMoves(a);
    Pass pass{a, requests, first, requests.size(), 0};
    const int places = loadedCount(list);
    for (int place = 0; place < places && pass.left > 0; place++) {
        if (const LineNode* line = loadedLine(list, place)) {
            pass.place = place;
            feedLine(pass, moves, lineText(list, *line), anywhere);
        }
    }
}

// LL arguments alone need no automaton: a line can match one only when the
// last eight of its first bytes, as many as the argument has, are the
// argument's last eight (folded when case is ignored), and then it is
// compared whole. Lines of a keyed file tend to differ just there, so one
// load and one table probe a line and length rule out nearly every line.
struct StartTable {
    std::vector<std::size_t> lengths; // the arguments' lengths, ascending, each once
    std::vector<std::uint64_t> keys;  // slot -> key, where the slot is taken
    std::vector<int> slots;           // slot -> first request of that key, or -1
    std::vector<int> sameKey;         // by request: the next of the same key, or -1
    bool crowded = false; // too many lengths or arguments of one key for the table to pay
};

// Beyond these the automaton is the quicker pass.
constexpr std::size_t MOST_LENGTHS = 8;
constexpr int MOST_OF_ONE_KEY = 8;

// The key of the first length bytes; room is how many may be read there.
std::uint64_t prefixKey(const char* bytes, std::size_t length, std::size_t room, bool fold) {
    std::uint64_t word = 0;
    if (length >= 8) {
        std::memcpy(&word, bytes + length - 8, 8);
    } else if (room >= 8 && std::endian::native == std::endian::little) {
        std::memcpy(&word, bytes, 8);
        word &= (std::uint64_t{1} << (8 * length)) - 1;
    } else {
        std::memcpy(&word, bytes, length);
    }
    return wordKey(fold ? asciiUpper8(word) : word, length);
}

std::size_t slotOf(const StartTable& table, std::uint64_t hash) {
    const std::size_t mask = table.slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (table.slots[slot] != -1 && table.keys[slot] != hash) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

StartTable startTable(std::span<const FindRequest> requests, bool fold) {
    StartTable table;
    std::size_t size = 2;
    while (size < 2 * requests.size()) {
        size *= 2;
    }
    table.keys.assign(size, 0);
    table.slots.assign(size, -1);
    table.sameKey.assign(requests.size(), -1);
    std::vector<int> ofKey(size, 0);
    for (std::size_t id = 0; id < requests.size(); id++) {
        const std::string_view text = requests[id].text;
        const std::uint64_t hash = prefixKey(text.data(), text.size(), text.size(), fold);
        const std::size_t slot = slotOf(table, hash);
        table.sameKey[id] = table.slots[slot];
        table.slots[slot] = static_cast<int>(id);
        table.keys[slot] = hash;
        table.lengths.push_back(text.size());
        table.crowded = table.crowded || ++ofKey[slot] > MOST_OF_ONE_KEY;
    }
    std::sort(table.lengths.begin(), table.lengths.end());
    table.lengths.erase(std::unique(table.lengths.begin(), table.lengths.end()),
                        table.lengths.end());
    table.crowded = table.crowded || table.lengths.size() > MOST_LENGTHS;
    return table;
}

// False, having done nothing, when the table would not pay.
bool runStartPass(const LineList& list, std::span<const FindRequest> requests, bool fold,
                  std::vector<int>& first) {
    const StartTable table = startTable(requests, fold);
    if (table.crowded) {
        return false;
    }
    std::size_t left = requests.size();
    const int places = loadedCount(list);
    for (int place = 0; place < places && left > 0; place++) {
        const LineNode* line = loadedLine(list, place);
        if (line == nullptr) {
            continue;
        }
        const std::string_view text = lineText(list, *line);
        for (std::size_t k = 0; k < table.lengths.size() && table.lengths[k] <= text.size(); k++) {
            const std::uint64_t hash = prefixKey(text.data(), table.lengths[k], text.size(), fold);
            for (int id = table.slots[slotOf(table, hash)]; id != -1;
                 id = table.sameKey[static_cast<std::size_t>(id)]) {
                const std::size_t i = static_cast<std::size_t>(id);
                if (first[i] == -1 && matchIn(text, prepareNeedle(requests[i].text, fold),
                                              FindKind::LineStart) == 0) {
                    first[i] = place;
                    left--;
                }
            }
        }
    }
    return true;
}

// The requests from start on whose automaton stays below the table limit
// (at least one). Its rows have a column for each byte the requests hold.
std::size_t batchEnd(std::span<const FindRequest> requests, std::size_t start) {
    std::array<bool, 256> held{};
    std::size_t states = 1;
    std::size_t classes = 1;
    std::size_t end = start;
    for (; end < requests.size(); end++) {
        states += requests[end].text.size();
        for (char c : requests[end].text) {
            bool& seen = held[static_cast<unsigned char>(c)];
            classes += seen ? 0 : 1;
            seen = true;
        }
        if (end > start && states * classes > TABLE_LIMIT) {
            break;
        }
    }
    return end;
}

// LL arguments alone: the table of line starts where it pays, else the
// automaton.
void runStarts(const LineList& list, std::span<const FindRequest> requests, bool fold,
               std::vector<int>& first) {
    if (!runStartPass(list, requests, fold, first)) {
        runPass(list, requests, fold, first);
    }
}

// The LL arguments of a batch whose FS arguments the block search took.
void runStartsOf(const LineList& list, std::span<const FindRequest> requests, bool fold,
                 std::vector<int>& first) {
    std::vector<FindRequest> starts;
    std::vector<std::size_t> ids;
    for (std::size_t id = 0; id < requests.size(); id++) {
        if (requests[id].kind == FindKind::LineStart) {
            starts.push_back(requests[id]);
            ids.push_back(id);
        }
    }
    if (starts.empty()) {
        return;
    }
    std::vector<int> found(starts.size(), -1);
    runStarts(list, starts, fold, found);
    for (std::size_t i = 0; i < ids.size(); i++) {
        first[ids[i]] = found[i];
    }
}

// The key table pays where it holds few window lengths: each length costs a
// probe at every place of a line, where the automaton costs one move a byte
// whatever the arguments.
constexpr int MOST_KEYED_LENGTHS = 2;
constexpr std::size_t MOST_KEYED_STARTS = 8;

bool keyedPays(const KeyTable& keys) {
    return std::popcount(keys.anywhere.lengths) <= MOST_KEYED_LENGTHS &&
           keys.startWindows.size() <= MOST_KEYED_STARTS;
}

// Every loaded line is probed in the key table, which holds the requests as
// the numbers from from on: its filter turns away nearly every place at
// once, and only an argument whose window is there is compared.
void runKeyedPass(const LineList& list, KeyTable& keys, std::size_t from, std::vector<int>& first) {
    std::vector<int> ids;
    auto left = static_cast<std::size_t>(std::count(first.begin(), first.end(), -1));
    const int places = loadedCount(list);
    const char* end = list.loadedBytes + list.loadedSize;
    for (int place = 0; place < places && left > 0; place++) {
        if (const LineNode* line = loadedLine(list, place)) {
            const std::string_view text = lineText(list, *line);
            matchingKeys(keys, text, ids, from,
                         static_cast<std::size_t>(end - (text.data() + text.size())));
            for (const int id : ids) {
                int& at = first[static_cast<std::size_t>(id) - from];
                if (at == -1) {
                    at = place;
                    left--;
                }
            }
        }
    }
}

void runBatch(const LineList& list, std::span<const FindRequest> requests, bool fold, FindPass pass,
              std::vector<int>& first) {
    const auto anywhere = static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [](const FindRequest& r) { return r.kind == FindKind::Anywhere; }));
    if (anywhere == 0) {
        runStarts(list, requests, fold, first);
        return;
    }
    const bool weighed = pass == FindPass::Cheaper && anywhere <= MOST_BLOCK_ARGUMENTS;
    if ((pass == FindPass::Block || weighed) &&
        firstInBlock(list, requests, fold, first,
                     pass == FindPass::Block ? HUGE_VAL : AUTOMATON_COST)) {
        runStartsOf(list, requests, fold, first);
    } else {
        runPass(list, requests, fold, first);
    }
}

// The requests in automaton passes of a bounded table each, or in the block
// search where the pass asks for it.
void runBatches(const LineList& list, std::span<const FindRequest> requests, bool fold,
                FindPass pass, std::vector<int>& first) {
    for (std::size_t start = 0; start < requests.size();) {
        const std::size_t end = batchEnd(requests, start);
        std::vector<int> part(end - start, -1);
        runBatch(list, requests.subspan(start, end - start), fold, pass, part);
        std::copy(part.begin(), part.end(), first.begin() + static_cast<long>(start));
        start = end;
    }
}

} // namespace

std::vector<int> firstMatches(const LineList& list, KeyTable& keys, std::size_t from,
                              std::span<const FindRequest> requests, FindPass pass) {
    std::vector<int> first(requests.size(), -1);
    const auto anywhere = static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [](const FindRequest& r) { return r.kind == FindKind::Anywhere; }));
    const bool keyed = pass == FindPass::Keyed ||
                       (pass == FindPass::Cheaper &&
                        (anywhere == 0 || anywhere > MOST_BLOCK_ARGUMENTS) && keyedPays(keys));
    // A few LL arguments alone cost a word each on a line.
    const bool worded =
        pass == FindPass::Cheaper && anywhere == 0 && requests.size() <= MOST_WORD_STARTS;
    if (worded) {
        firstStartsByWord(list, requests, keys.fold, first);
    } else if (keyed) {
        runKeyedPass(list, keys, from, first);
    } else {
        runBatches(list, requests, keys.fold, pass, first);
    }
    for (int& place : first) {
        if (place == -1) {
            place = loadedCount(list);
        }
    }
    return first;
}

std::vector<int> firstMatches(const LineList& list, std::span<const FindRequest> requests,
                              bool fold, FindPass pass) {
    KeyTable keys;
    keys.fold = fold;
    reserveKeys(keys, requests.size(), 0);
    for (const FindRequest& request : requests) {
        addKey(keys, request.text, request.kind);
    }
    return firstMatches(list, keys, 0, requests, pass);
}
