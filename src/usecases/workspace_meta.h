// Opening a workspace: its meta data, with the files a workspace needs written first.
#pragma once

#include "usecases/workspace.h"
#include "util/result.h"
#include "workspace/meta.h"

namespace tesselog::usecases {

// Reads the workspace's meta data; a missing config.toml or graph.json is written
// first, under the write lock.
Result<workspace::WorkspaceMeta> read_workspace_meta(const Workspace& ws);

}  // namespace tesselog::usecases
