// Keeping a workspace's reads and writes inside its folder.
//
// A workspace may be synced, shared, unpacked or cloned, so any entry in it may
// have been planted: a link in place of `.system`, a month folder or a record file
// could send a write, or a read, into another folder of the machine. Links that
// stay inside the workspace keep working; one whose real path leaves it is refused
// for writes and is unreadable for reads.
//
// The roots a command works in are registered by `resolve_workspace_root` (and the
// write lock); the storage primitives (`write_file_atomic`, `read_file_if_exists`,
// `remove_file`) check every path in a workspace's own places — `.system`,
// `summary` and the year folders — against the registered root that holds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "storage/store.h"

namespace tesselog::storage {

// Makes `root` one of the workspaces whose places are checked (idempotent).
void register_workspace_root(const std::filesystem::path& root);

// The registered root whose own places (`.system`, `summary`, a 4-digit year
// folder) lexically hold `path`, if any.
std::optional<std::filesystem::path> workspace_root_of(const std::filesystem::path& path);

// Where `path` really is: its deepest existing part with links resolved, the
// rest as spelt. Empty when the root or the path cannot be resolved.
std::filesystem::path real_location(const std::filesystem::path& path);

// True when `path` (existing, or not yet in part) resolves inside `root`'s real
// folder, or is that folder.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// The one check before a command writes into `folder` of `root` (or creates it):
// refused with "拒绝写入工作区之外: {folder} 指向 {real path}" when the folder, or a
// link on the way to it, leads out of the workspace. Remembered per folder identity,
// so a run of writes into one folder costs one `stat` each.
StorageResult<void> check_written_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

// The same for a file about to be read: refused ("拒绝读取指向工作区之外的链接:
// {file}") when the file or its folder leads out. A file that does not exist passes.
StorageResult<void> check_read_file(const std::filesystem::path& root, const std::filesystem::path& file);

// For listings: whether a folder of the workspace may be listed (false for one
// that leads out; true for one that does not exist, which lists as empty).
bool folder_readable(const std::filesystem::path& root, const std::filesystem::path& folder);

// The write lock of a registered root could not be had: every write into the
// workspace is refused with `reason` until `clear_lock_failure`.
void set_lock_failure(const std::filesystem::path& root, std::string reason);
void clear_lock_failure(const std::filesystem::path& root);
// The reason writes into this workspace are refused, if they are.
std::optional<std::string> lock_failure_of(const std::filesystem::path& root);

}  // namespace tesselog::storage
