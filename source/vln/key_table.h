// Which of many find arguments a text matches, without testing each one.
//
// How it works: every argument is filed under windows of its bytes, at most
// eight long: an LL argument under its last bytes and their place; an FS
// argument under the window of eight that the fewest arguments share so far
// (the whole argument when it is shorter; of windows shared alike the last),
// so that arguments alike in most of their bytes still spread out, and one
// of eleven bytes or more under the four windows one after the other that
// the fewest share, so that one of them starts at a multiple of four
// wherever the argument lies. A text is probed at each place of a last
// window of an LL argument, with each window length of the shorter FS
// arguments at every place, and for the longer ones at every fourth place,
// through a bit filter that turns away nearly every window at once; an
// argument whose window is there is then compared where the window puts it,
// so a hit costs the argument's length, not the text's.
// Letters are folded as the arguments were: a window's key then leaves out
// the bit that tells a small letter from its capital, so a text is probed as
// it lies and only the comparison folds it.
#pragma once

#include "line_match.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The arguments filed under windows of one kind of find.
struct WindowTable {
    std::vector<int> slotFirst;             // the first entry of the slot, or -1
    std::vector<std::uint32_t> entryKey;    // by entry: its window's key
    std::vector<int> entryId;               // by entry: the argument
    std::vector<int> entryNext;             // by entry: the next of the slot, or -1
    std::vector<std::uint16_t> entryOffset; // by entry: where the window lies in the argument
    std::vector<std::uint64_t> filter;      // bits of the window keys filed
    unsigned lengths = 0;                   // bit n set: windows n bytes long are filed
};

struct KeyTable {
    bool fold = false;
    std::string bytes;                // the arguments back to back, folded already
    std::vector<std::size_t> starts;  // by argument: where it starts in bytes
    std::vector<FindKind> kinds;      // by argument
    std::vector<std::uint32_t> marks; // by argument: the probe that last took it
    std::uint32_t probes = 0;
    WindowTable lineStarts;
    std::vector<std::uint32_t> startWindows; // where LL windows lie: 16 * place + length, ascending
    std::size_t startsEnd = 0;               // the length of the longest LL argument
    WindowTable anywhere;
    WindowTable sampled; // FS arguments of eleven bytes and more
    std::string line;    // the text probed, padded
};

// Room for count more arguments of that many bytes in all.
void reserveKeys(KeyTable& table, std::size_t count, std::size_t bytes);
// Files the argument (upper case already when folded) as the next number.
void addKey(KeyTable& table, std::string_view text, FindKind kind);
inline std::string_view keyText(const KeyTable& table, std::size_t id) {
    const std::size_t end =
        id + 1 < table.starts.size() ? table.starts[id + 1] : table.bytes.size();
    return std::string_view(table.bytes).substr(table.starts[id], end - table.starts[id]);
}
// The numbers of the arguments from from on that the text matches, each
// once, in no order. Room is how many bytes after the text may be read (a
// line of a loaded file is followed by the next); with eight or more the
// text is probed where it lies, else in a copy.
void matchingKeys(KeyTable& table, std::string_view text, std::vector<int>& ids,
                  std::size_t from = 0, std::size_t room = 0);
