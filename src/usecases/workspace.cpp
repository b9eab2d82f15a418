#include "usecases/workspace.h"

#include "storage/store.h"

namespace tesselog::usecases {

Result<Workspace> open_workspace(std::string_view root_text) {
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return Workspace{std::move(*root)};
}

}  // namespace tesselog::usecases
