/*
 * Opens a workspace root on the given disk and bundles the resolved root and the held folder with
 * the program state, whose file marks the opening step uses.
 */
#include "usecases/workspace.h"

#include "storage/store.h"

namespace tesselog::usecases {

Result<Workspace> open_workspace(std::string_view root_text, storage::Disk& disk, std::shared_ptr<ProgramState> state) {
  if (!state) state = std::make_shared<ProgramState>();
  // The state's file marks are handed to the resolver, so a state must exist first, hence the
  // fresh one above.
  auto opened = storage::open_workspace_root(root_text, disk, state->file_marks);
  if (!opened) return fail(opened.error());
  return Workspace{std::move(opened->root), std::move(opened->held), std::move(state)};
}

Result<Workspace> open_workspace(std::string_view root_text, storage::Disk& disk) {
  return open_workspace(root_text, disk, nullptr);
}

}  // namespace tesselog::usecases
