/*
 * Implements the workspace-meta and recent-list use cases. The meta read takes the workspace lock.
 * Each recent-list change passes a closure to update_recent_workspaces, which edits the stored
 * list under that file's own lock. Opening a folder chains the two: the meta read, then the list
 * update.
 */
#include "usecases/workspace_meta.h"

#include "storage/lock.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::usecases {

Result<workspace::WorkspaceMeta> ReadWorkspaceMeta::operator()(const Workspace& ws) const {
  // The guard lives until the read returns, so any missing file the read writes is written while
  // the lock is held.
  auto guard = lock(ws);
  return workspace::read_workspace_meta_data(guard, ws.root);
}

Result<workspace::WorkspaceMeta> OpenWorkspaceFolder::operator()(const Workspace& ws) const {
  auto meta = read_workspace_meta(ws);
  if (!meta) return meta;
  (void)update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    workspace::push_front(list, {meta->root, meta->name, meta->config_path, meta->opened_at});
  });
  return meta;
}

std::vector<workspace::RecentWorkspace> ListRecentWorkspaces::operator()() const {
  return workspace::load_recent_workspaces();
}

Status RememberWorkspace::operator()(const Workspace& ws, const std::string& name) const {
  return update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    workspace::push_front(list, {text::path_to_text(ws.root), name, text::path_to_text(storage::config_path(ws.root)),
                                 storage::now_secs_string()});
  });
}

Status ForgetRecentWorkspace::operator()(const std::string& path) const {
  return update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    // Every matching entry is removed, so duplicates of one root all go.
    std::erase_if(list, [&](const workspace::RecentWorkspace& e) { return e.root == path; });
  });
}

Status ClearRecentWorkspaces::operator()() const {
  return update_recent_workspaces([](std::vector<workspace::RecentWorkspace>& list) { list.clear(); },
                                  workspace::kClearRecentError);
}

}  // namespace tesselog::usecases
