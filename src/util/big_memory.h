// Large buffers (a whole file's bytes, a parser's tape, an answer of many
// megabytes) filled once, front to back, by code that then lets them go. Touched
// page by page at 4 KB each, such a buffer costs one page fault per 4 KB, which on
// a busy machine is more than the work done in it; in 2 MB pages it is a few dozen.
#pragma once

#include <cstddef>

namespace tesselog::memory {

// Smaller buffers are left as they are: 2 MB pages would only cost them memory.
inline constexpr std::size_t kLargePagesFrom = std::size_t{4} << 20;

// Asks the system to back `[p, p + n)` with 2 MB pages wherever whole ones fit in
// it, for memory not yet touched (pages already there stay as they are). Only a
// hint: does nothing where the system has no such pages or refuses, and nothing for
// buffers under `kLargePagesFrom`.
void prefer_large_pages(const void* p, std::size_t n) noexcept;

}  // namespace tesselog::memory
