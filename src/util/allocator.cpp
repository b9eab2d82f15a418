/*
 * Applies the arena bound and heap trimming through glibc's mallopt and malloc_trim.
 */
#include "util/allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace tesselog::memory {

namespace {
constexpr int kArenas = 2;
}

void bound_arenas() noexcept {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  // A bound given through tunables takes precedence, so mallopt is skipped.
  if (const char* tunables = std::getenv("GLIBC_TUNABLES");
      tunables && std::string_view(tunables).find("arena_max") != std::string_view::npos) {
    return;
  }
  ::mallopt(M_ARENA_MAX, kArenas);
}

void give_back_free_memory() noexcept { ::malloc_trim(0); }

}  // namespace tesselog::memory
