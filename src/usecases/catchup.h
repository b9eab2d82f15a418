// The catch-up run as a use case: builds a workspace's derived data from its record
// files in one pass (catchup/runner.h).
#pragma once

#include "catchup/runner.h"
#include "usecases/use_case.h"

namespace tesselog::usecases {

// Checks the workspace, then builds, holding the write lock from the first write to
// the end of the self-check. A dry run writes only the empty system folders and
// takes no lock (whose file it would leave behind).
inline constexpr struct CatchUp : Writing {
  catchup::CatchupResult operator()(const catchup::CatchupOptions& options) const;
} catch_up{};

}  // namespace tesselog::usecases
