// What opening a workspace answers: `WorkspaceMeta`, built anew on every call.
// Reading it loads (or first creates) the workspace's configuration and writes
// the initial `graph.json` when the workspace has none.
#pragma once

#include <filesystem>
#include <string>

#include "config/config.h"
#include "storage/lock.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::workspace {

struct WorkspaceMeta {
  std::string root;         // the root as passed (not canonical), as text
  std::string config_path;  // root/.system/config.toml, as text
  std::string name;         // the configured name when not blank, else the folder's default name
  config::WorkspaceConfig config;
  std::string opened_at;  // whole seconds since 1970
};

// The reply form. `config` keeps the TOML key spellings; its `api_key` is always
// null, because this record travels with the page's state and through the debug
// bridge (the settings commands answer the key where it is needed).
json::Json to_json(const WorkspaceMeta& meta);

// The whole configuration in its TOML spellings, agent texts null when absent
// and the API key left out as null.
json::Json workspace_config_json(const config::WorkspaceConfig& config);

// The exact text of a new workspace's `graph.json`.
std::string initial_graph_text();

// Loads or creates the configuration, writes the initial graph when
// `.system/graph.json` is not a regular file, and assembles the record: all in the
// workspace whose write lock the caller holds; `root` is that workspace's root as
// the command was given it.
Result<WorkspaceMeta> read_workspace_meta_data(const storage::WriteLock& lock, const std::filesystem::path& root);

}  // namespace tesselog::workspace
