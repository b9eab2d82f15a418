// Opening a workspace: its meta data, with the files a workspace needs written
// first; and the program's list of recently opened workspaces.
#pragma once

#include "usecases/workspace.h"
#include "util/result.h"
#include "workspace/meta.h"
#include "workspace/recent.h"

namespace tesselog::usecases {

// Reads the workspace's meta data; a missing config.toml or graph.json is written
// first, under the write lock.
inline constexpr struct ReadWorkspaceMeta : Completing {
  Result<workspace::WorkspaceMeta> operator()(const Workspace& ws) const;
} read_workspace_meta{};

// Changes the recent-workspace list (a file of the program, outside any workspace)
// under that file's lock; see workspace::update_recent_workspaces.
inline constexpr struct UpdateRecentWorkspaces : WritingSettings {
  template <class... Rest>
  Status operator()(const std::function<void(std::vector<workspace::RecentWorkspace>&)>& change, Rest&&... rest) const {
    return workspace::update_recent_workspaces(change, std::forward<Rest>(rest)...);
  }
} update_recent_workspaces{};

}  // namespace tesselog::usecases
