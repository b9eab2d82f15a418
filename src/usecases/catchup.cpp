#include "usecases/catchup.h"

#include <optional>

#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/lock.h"

namespace tesselog::usecases {

catchup::CatchupResult CatchUp::operator()(const catchup::CatchupOptions& options) const {
  // The folder is opened once and kept for the whole run, whatever its path leads
  // to meanwhile.
  auto opened = storage::OpenedWorkspace::open(options.root, storage::disk_at(options.root),
                                               std::make_shared<storage::FileMarks>());
  if (!opened) return std::unexpected(catchup::CatchupError{opened.error().text(), false});
  const storage::WorkspaceScope scope(*opened);
  if (auto ready = catchup::prepare_catchup(options); !ready) return ready;
  std::optional<storage::WriteLock> guard;
  if (!options.dry_run) guard.emplace(storage::lock_workspace(*opened));
  return catchup::build_catchup(options);
}

}  // namespace tesselog::usecases
