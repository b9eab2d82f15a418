// Keeping a workspace's reads and writes inside its folder.
//
// A workspace may be synced, shared, unpacked or cloned, so any entry in it may
// have been planted: a link in place of `.system`, a month folder or a record file
// could send a write, or a read, into another folder of the machine, and a folder
// may be swapped for such a link while a command runs. So a workspace's own places
// — `.system`, `summary` and the year folders — are never reached by path: every
// disk opens them from the workspace's root handle (storage/beneath.h), in one step
// that fails with `EXDEV` when it would leave the workspace. Links that stay inside
// keep working.
//
// The roots are registered by `resolve_workspace_root` when a command starts (which
// opens the root afresh) and by the write lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "storage/beneath.h"
#include "storage/store.h"

namespace tesselog::storage {

// Makes `root` one of the workspaces whose places are kept inside it (idempotent).
// `fresh` opens its handle again: a command's start, so a folder moved away and
// replaced meanwhile is not the one written.
void register_workspace_root(const std::filesystem::path& root, bool fresh = false);

// A workspace folder as its command opened it: which folder it is (device and
// inode) and, on the real disk, its handle, which holds the folder's number for as
// long as it is kept. A disk without handles is looked at by path.
struct OpenedRoot {
  std::filesystem::path root;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::shared_ptr<const RootHandle> handle;
};
// The folder of the registered root `root` (registered when it is not); absent when
// there is no folder there.
std::optional<OpenedRoot> opened_root(const std::filesystem::path& root);
// Whether the folder is gone: removed (a folder moved elsewhere is not). Without a
// handle: nothing, or another folder, at its path.
bool folder_gone(const OpenedRoot& opened);

// The registered root whose own places (`.system`, `summary`, a 4-digit year
// folder) lexically hold `path`, if any.
std::optional<std::filesystem::path> workspace_root_of(const std::filesystem::path& path);

// A path in a workspace's own places: the root's handle and the path below it.
struct Beneath {
  std::shared_ptr<const RootHandle> handle;  // null when the root cannot be opened
  std::filesystem::path root;
  std::string rel;
};
std::optional<Beneath> beneath_of(const std::filesystem::path& path);

// The refusals, as the commands report them: a write names the folder and where it
// leads; a read names only the file (what a link leads to may name another
// workspace's files).
StorageError write_refusal(const std::filesystem::path& root, const std::filesystem::path& folder);
StorageError read_refusal(const std::filesystem::path& root, const std::filesystem::path& file);
// True for the error a disk answers for a place that leads out of its workspace.
bool leads_out(const std::error_code& ec);

// Where `path` really is: its deepest existing part with links resolved, the
// rest as spelt (for messages).
std::filesystem::path real_location(const std::filesystem::path& path);

// Refused with "拒绝写入工作区之外: {folder} 指向 {real path}" when `folder` of
// `root`, or a link on the way to it, leads out of the workspace: for a command
// that must not start at all then (the catch-up run, the write lock).
StorageResult<void> check_written_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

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
