// Memory for the heap's pool chunks, as the platform gives it. A chunk is
// freed with std::free.
#pragma once

#include <cstddef>

// size is a whole number of alignment bytes. Where the system can, the chunk
// lies on an alignment boundary and, with hugePages, is marked for huge
// pages. nullptr when the memory cannot be had.
void* chunkMemory(std::size_t size, std::size_t alignment, bool hugePages);
// Asks the system to give the pages of [from, from + size) memory at once,
// so that filling them costs no fault a page. Only a hint: nothing fails.
void chunkPrepare(void* from, std::size_t size);
