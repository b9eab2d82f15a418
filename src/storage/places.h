// The road to a workspace's own places by the workspace value. Each step names the
// opened workspace (a write: the `WriteLock` only a successful take returns, which
// names its workspace) and a path relative to its root, and reaches the place from
// that workspace's own folder handle on whatever thread runs it: nothing is found
// again by matching a path against what the running thread holds, so a place that
// leads out of the workspace is refused on every thread. A step here takes no
// absolute path; a path that is not below the root (absolute, or with "..") is
// refused. Files outside any workspace (the settings, the recent list, the logs)
// go by path through store.h, never through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/inside.h"
#include "storage/lock.h"
#include "storage/store.h"

namespace tesselog::storage {

// True for a path below a root: relative, not empty, no "." or ".." part.
bool is_below_root(const std::filesystem::path& rel);

// ---- reads ----
// The text of the workspace's file at `rel`, absent when there is none (as
// `read_text_if_exists`).
StorageResult<std::optional<std::string>> read_text_if_exists(const OpenedWorkspace& ws,
                                                              const std::filesystem::path& rel);
// Something is at `rel` (links followed, as `Disk::exists`).
bool exists(const OpenedWorkspace& ws, const std::filesystem::path& rel);

// ---- writes: only under the held lock ----
StorageResult<void> write_file_atomic(const WriteLock& lock, const std::filesystem::path& rel, std::string_view bytes,
                                      FileMode mode = FileMode::Normal, Durability durability = Durability::Data);
// Removes the file at `rel`; false when there was none.
StorageResult<bool> remove_file(const WriteLock& lock, const std::filesystem::path& rel);
// `.system` and its folders (as `ensure_system_dirs`).
Status ensure_system_dirs(const WriteLock& lock);

}  // namespace tesselog::storage
