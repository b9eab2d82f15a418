#include "usecases/catchup.h"

#include <optional>

#include "storage/lock.h"

namespace tesselog::usecases {

catchup::CatchupResult CatchUp::operator()(const catchup::CatchupOptions& options) const {
  if (auto ready = catchup::prepare_catchup(options); !ready) return ready;
  std::optional<storage::WorkspaceGuard> guard;
  if (!options.dry_run) guard.emplace(storage::lock_workspace(options.root));
  return catchup::build_catchup(options);
}

}  // namespace tesselog::usecases
