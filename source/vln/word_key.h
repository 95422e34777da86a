// The hash key of up to eight bytes of an argument or a line, loaded as one
// word, mixed with how many bytes it holds; both the keyed line-start pass
// and the table of edited lines file and probe by it.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint64_t wordKey(std::uint64_t word, std::size_t length) {
    const std::uint64_t key = (word ^ (length * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
    return key ^ (key >> 29);
}
