#include "usecases/workspace_meta.h"

#include "storage/lock.h"

namespace tesselog::usecases {

Result<workspace::WorkspaceMeta> ReadWorkspaceMeta::operator()(const Workspace& ws) const {
  auto guard = lock(ws);
  return workspace::read_workspace_meta_data(ws.root);
}

}  // namespace tesselog::usecases
