// One pass over the loaded lines that finds the first match of many find
// arguments at once.
//
// How it works: the arguments form one automaton over the bytes (a trie
// whose missing moves lead to the longest suffix that is still in it), fed
// with every line from its start. An FS argument matches where the automaton
// reaches a state that ends it, directly or through the chain of its
// suffixes; an LL argument only where the state ends it while the whole line
// so far is still on the trie's path. Bytes that no argument holds share one
// class, so the table has a row of a few dozen columns per state. Letters are
// folded on the way in when case is ignored. A batch of a few FS arguments
// is looked for by the block search (block_search.h) instead, when its
// measured cost is the lower, and a batch of many whose windows are of few
// lengths (the finds of a keyed file) by probing each line in the key table
// of the batch (key_table.h), which turns away nearly every place with one
// hash and one bit, and looks at only every fourth place for the arguments
// of eleven bytes and more.
#pragma once

#include "find_index.h"

#include <span>
#include <vector>

// Which pass looks for the FS arguments of a batch: the one that costs less
// for the batch, or (for tests and measurements) the automaton, the block
// search of block_search.h or the key table's pass whatever the batch. The
// cheaper pass of a few LL arguments alone tests a word of each on every
// line (start_pass.h).
enum class FindPass { Cheaper, Automaton, Block, Keyed };

// For each request, the load place of the first loaded line that matches,
// or the number of loaded lines when none does; deleted and changed lines
// are passed over. The key table holds the requests, in their order, as the
// numbers from from on.
std::vector<int> firstMatches(const LineList& list, KeyTable& keys, std::size_t from,
                              std::span<const FindRequest> requests,
                              FindPass pass = FindPass::Cheaper);
// The same with a key table of the requests' own.
std::vector<int> firstMatches(const LineList& list, std::span<const FindRequest> requests,
                              bool fold, FindPass pass = FindPass::Cheaper);
