#include "config/config_files.h"

#include <cerrno>
#include <system_error>

#include "config/toml_format.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/env.h"
#include "util/text.h"

namespace tesselog::config {
namespace {

// True when anything is at the path (links followed): only a missing file is
// created with the defaults; a pipe or a folder in its place is read, and refused.
bool something_exists(const fs::path& p) { return storage::disk_at(p).exists(p); }

}  // namespace

storage::KeyedGuard lock_config_file(const fs::path& path) {
  return storage::lock_keyed(storage::LockKind::File, path);
}

Result<std::string> read_config_text(const fs::path& path) {
  auto text = storage::read_text_if_exists(path);
  if (!text) {
    // The system's message (or the UTF-8 fault), without the storage layer's prefix.
    const auto& e = text.error();
    return fail(e.code(), e.detail.empty() ? e.text() : e.detail);
  }
  if (!*text) return fail(ErrorCode::NotFound, std::error_code(ENOENT, std::generic_category()).message());
  return std::move(**text);
}

Result<WorkspaceConfig> read_config_file(const fs::path& path) {
  auto text = read_config_text(path);
  if (!text) return fail(text.error().code, std::string(kReadError) + text.error().message);
  return parse_workspace_config(*text);
}

Status save_workspace_config(const fs::path& root, const WorkspaceConfig& config) {
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return dirs;
  auto text = serialize_workspace_config(config);
  if (!text) return fail(text.error());
  if (auto w = storage::write_file_atomic(storage::config_path(root), *text, storage::FileMode::OwnerOnly); !w) {
    return fail(w.error().code(), std::string(kWriteWorkspaceError) + w.error().text());
  }
  return {};
}

Status write_config_file(const fs::path& path, const WorkspaceConfig& config) {
  auto text = serialize_workspace_config(config);
  if (!text) return fail(text.error());
  if (auto w = storage::write_file_atomic(path, *text, storage::FileMode::OwnerOnly); !w) {
    return fail(w.error().code(), std::string(kWriteFileError) + w.error().text());
  }
  return {};
}

Result<WorkspaceConfig> load_or_init_workspace_config(const storage::WriteLock& lock, const std::string& name) {
  const fs::path& root = lock.root();
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return fail(dirs.error());
  const fs::path path = storage::config_path(root);
  // The workspace's lock is held while deciding to create, so that defaults never
  // overwrite a file a concurrent writer has just saved.
  auto file_lock = lock_config_file(path);
  if (something_exists(path)) return read_config_file(path);
  WorkspaceConfig config;
  config.workspace.name = name;
  if (auto saved = save_workspace_config(root, config); !saved) return fail(saved.error());
  return config;
}

Result<WorkspaceConfig> load_workspace_config(const storage::WriteLock& lock) {
  const fs::path path = storage::config_path(lock.root());
  if (something_exists(path)) return read_config_file(path);
  return load_or_init_workspace_config(lock, workspace_default_name(lock.root()));
}

Result<WorkspaceConfig> load_workspace_config(const std::shared_ptr<const storage::OpenedWorkspace>& ws) {
  if (!ws) return fail(ErrorCode::Internal, std::string(kReadError) + "没有打开的工作区");
  // Its places are reached from the folder opened, on whichever thread reads them.
  const storage::WorkspaceScope scope = storage::in_scope(*ws) ? storage::WorkspaceScope() : storage::WorkspaceScope(ws);
  const fs::path path = storage::config_path(ws->root());
  if (something_exists(path)) return read_config_file(path);
  return load_workspace_config(storage::lock_workspace(ws));
}

std::string workspace_default_name(const fs::path& root) {
  // Like a lexical "file name" of the path: the last normal component, with
  // trailing separators and "." ignored; ".." or a bare root has none.
  std::string last;
  bool found = false;
  for (const auto& part : root.relative_path()) {
    const std::string s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
    found = true;
  }
  if (!found || last == ".." || !text::is_valid_utf8(last)) return "workspace";
  return last;
}

fs::path global_config_path() {
  const fs::path home = env::home_dir().value_or(fs::path("."));
  return home / ".tesselog" / "config.toml";
}

Result<fs::path> ensure_global_config_path() {
  fs::path path = global_config_path();
  if (const auto ec = storage::disk_at(path.parent_path()).make_folders(path.parent_path())) return fail(storage::error_kind(ec), std::string(kGlobalDirError) + ec.message());
  return path;
}

}  // namespace tesselog::config
