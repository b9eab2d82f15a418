// Reading and writing the two configuration files: the workspace's
// `.system/config.toml` and the global `~/.tesselog/config.toml`.
//
// Every call reads the file anew. Both files may hold the API key, so they are
// written readable by the owner only. A load-change-write of one file must hold
// `lock_config_file` of its path for the whole sequence (and, for a workspace's
// file, the workspace's write lock first): two writers that change different tables
// of one file would otherwise lose one change.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "config/config.h"
#include "storage/lock.h"
#include "util/result.h"

namespace tesselog::config {

namespace fs = std::filesystem;

// The whole text of a configuration file; the error is the cause alone (the
// system's message), without the read prefix.
Result<std::string> read_config_text(const fs::path& path);

// Reads a whole configuration file (workspace or global) and parses it.
Result<WorkspaceConfig> read_config_file(const fs::path& path);

// Creates the `.system` folders of the root and writes its `config.toml`.
Status save_workspace_config(const fs::path& root, const WorkspaceConfig& config);

// Writes a configuration to any path (the global file), creating missing folders.
Status write_config_file(const fs::path& path, const WorkspaceConfig& config);

// The configuration of the workspace whose write lock the caller holds; when its
// file is missing, the defaults with [workspace] `name` = name are written and
// returned. Something other than a regular file in its place is a read error.
Result<WorkspaceConfig> load_or_init_workspace_config(const storage::WriteLock& lock, const std::string& name);

// The workspace's configuration, creating a missing file named after the folder.
Result<WorkspaceConfig> load_workspace_config(const storage::WriteLock& lock);
// The same for a caller that holds no lock: the workspace its command opened (never
// its root's path, which may lead elsewhere by now) is read, and locked only when
// its file must be made. None is refused.
Result<WorkspaceConfig> load_workspace_config(const std::shared_ptr<const storage::OpenedWorkspace>& ws);

// The last component of the root path, or "workspace" when it has none or it is
// not valid UTF-8. Trailing separators and "." components are ignored.
std::string workspace_default_name(const fs::path& root);

// The home folder (USERPROFILE, then HOME, else ".") joined with `.tesselog/config.toml`.
fs::path global_config_path();

// The same path, after creating its `.tesselog` folder.
Result<fs::path> ensure_global_config_path();

// The process-wide lock of one configuration file, keyed by its path (the one rule
// of `storage::lock_key`). Re-entrant, so a holder may call the loaders above
// (which take it too when they create a missing file).
[[nodiscard]] storage::KeyedGuard lock_config_file(const fs::path& path);

}  // namespace tesselog::config
