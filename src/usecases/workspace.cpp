#include "usecases/workspace.h"

#include "storage/store.h"

namespace tesselog::usecases {

Result<Workspace> open_workspace(std::string_view root_text, storage::Disk& disk) {
  auto opened = storage::open_workspace_root(root_text, disk);
  if (!opened) return fail(opened.error());
  return Workspace{std::move(opened->root), std::move(opened->held)};
}

}  // namespace tesselog::usecases
