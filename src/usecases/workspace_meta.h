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

// Opening a workspace from the welcome page: its meta data, as read_workspace_meta
// reads it, then the workspace at the head of the recent list. The list is a
// convenience: a failure to update it never fails the open.
inline constexpr struct OpenWorkspaceFolder : Writing {
  Result<workspace::WorkspaceMeta> operator()(const Workspace& ws) const;
} open_workspace_folder{};

// The recent-workspace list as stored.
inline constexpr struct ListRecentWorkspaces : Reading {
  std::vector<workspace::RecentWorkspace> operator()() const;
} list_recent_workspaces{};

// Puts the workspace at the head of the recent list under `name`.
inline constexpr struct RememberWorkspace : WritingSettings {
  Status operator()(const Workspace& ws, const std::string& name) const;
} remember_workspace{};

// Drops the entries whose root is exactly `path` (neither resolved nor normalised).
// The file is rewritten even when nothing matched, which also drops vanished
// folders.
inline constexpr struct ForgetRecentWorkspace : WritingSettings {
  Status operator()(const std::string& path) const;
} forget_recent_workspace{};

// Empties the recent list.
inline constexpr struct ClearRecentWorkspaces : WritingSettings {
  Status operator()() const;
} clear_recent_workspaces{};

}  // namespace tesselog::usecases
