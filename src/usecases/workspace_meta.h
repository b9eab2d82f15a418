// Opening a workspace: its meta data, with the files a workspace needs written first.
#pragma once

#include "usecases/workspace.h"
#include "util/result.h"
#include "workspace/meta.h"

namespace tesselog::usecases {

// Reads the workspace's meta data; a missing config.toml or graph.json is written
// first, under the write lock.
inline constexpr struct ReadWorkspaceMeta : Writing {
  Result<workspace::WorkspaceMeta> operator()(const Workspace& ws) const;
} read_workspace_meta{};

}  // namespace tesselog::usecases
