// The hash key of up to eight bytes of an argument or a line, loaded as one
// word, mixed with how many bytes it holds; the keyed line-start pass files
// and probes by it. Every bit of the key depends on every byte: the table
// takes its slot from its low bits, and a product alone would leave the low
// bits to the first bytes, which the arguments of a keyed file share.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint64_t wordKey(std::uint64_t word, std::size_t length) {
    std::uint64_t key = (word ^ (length * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
    key = (key ^ (key >> 32)) * 0xC4CEB9FE1A85EC53u;
    return key ^ (key >> 29);
}
