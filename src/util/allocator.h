// How a long-running program's allocator keeps its memory: the window and the
// browser tests' host run commands on many threads for hours.
//
// glibc gives each thread that finds the heap busy an arena of its own, up to eight
// per core, and keeps what is freed in an arena for that arena's next use: with
// dozens of threads taking turns, the resident memory grew by megabytes per ten
// thousand commands while the memory in use stayed flat. Two arenas hold it: the
// threads share them (a command's allocations are few beside its file work), and
// what one frees is there for the next.
#pragma once

namespace tesselog::memory {

// The allocator's arenas bounded to two, unless the environment chose a bound
// (MALLOC_ARENA_MAX, or arena_max in GLIBC_TUNABLES). Called first thing in a
// program's main, before it starts threads.
void bound_arenas() noexcept;

// Hands the free memory at the top of the heaps and the free pages inside them back
// to the system. A few milliseconds for a heap of tens of megabytes: called when a
// program has been idle for a while, not per call.
void give_back_free_memory() noexcept;

}  // namespace tesselog::memory
