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
// The root handle belongs to an `OpenedWorkspace`, opened once when a command
// starts (usecases::open_workspace) and kept until it ends, whatever happens to its
// path meanwhile. Its owner puts it in scope for the thread running the command
// (`WorkspaceScope`); the disks resolve own places only against the workspaces in
// the running thread's scope, each from its own handle (one that could not be
// opened refuses them: nothing is opened by path in its stead). A path that no
// opened workspace in scope holds is opened as spelt, as any other file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/beneath.h"
#include "storage/kept.h"
#include "storage/store.h"

namespace tesselog::storage {

class Disk;

// A workspace folder as a command opened it: the root as spelt, which folder it is
// (device and inode), the handle that holds it (on a disk with root handles) and
// the disk it works through. Its write lock's failure, if any, is its own.
class OpenedWorkspace {
 public:
  // The folder at `root` opened through `d`; refused when there is no folder there
  // or (on a disk with root handles) its handle cannot be had. `marks` are the
  // program's file marks (its state) the workspace's readers and writers keep
  // theirs in; without them nothing is remembered past this value.
  static StorageResult<std::shared_ptr<const OpenedWorkspace>> open(const std::filesystem::path& root, Disk& d,
                                                                    std::shared_ptr<FileMarks> marks = nullptr);
  // A workspace that could not be opened: no folder, every write refused with
  // `reason`, every read of its own places refused.
  static std::shared_ptr<const OpenedWorkspace> unopened(const std::filesystem::path& root, Disk& d,
                                                         std::string reason);

  OpenedWorkspace(const OpenedWorkspace&) = delete;
  OpenedWorkspace& operator=(const OpenedWorkspace&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The root absolute and normalised, without a trailing separator.
  const std::string& spelt() const { return spelt_; }
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  // Null on a disk without root handles (the in-memory one).
  const RootHandle* handle() const { return handle_.get(); }
  Disk& disk() const { return *disk_; }
  // The number of the disk it was opened on (Disk::id).
  std::uint64_t disk_id() const { return disk_id_; }
  // False for one made by `unopened`.
  bool opened() const { return !unopened_; }
  // Which folder it is, on which disk.
  FolderId id() const { return FolderId{disk_id_, device_, inode_}; }
  // The program's file marks it was opened with; null when none.
  FileMarks* marks() const { return marks_.get(); }
  // Whether the folder is gone: removed (a folder moved elsewhere is not). Without a
  // handle: the disk it was opened on is gone (and is never reached), or nothing, or
  // another folder, is at its path on that disk.
  bool gone() const;

  // The write lock could not be had: every write into the workspace is refused with
  // the reason until a later take has it.
  std::optional<std::string> lock_failure() const;
  void set_lock_failure(std::optional<std::string> reason) const;

 private:
  OpenedWorkspace() = default;
  std::filesystem::path root_;
  std::string spelt_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::shared_ptr<const RootHandle> handle_;
  Disk* disk_ = nullptr;
  std::uint64_t disk_id_ = 0;
  std::weak_ptr<const void> disk_alive_;
  std::shared_ptr<FileMarks> marks_;
  bool unopened_ = false;
  mutable std::mutex mutex_;
  mutable std::optional<std::string> lock_failure_;
};

// Puts an opened workspace in scope for the thread that makes it, until it goes
// (which must be on that same thread). Moving it moves the hold, not the scope.
class WorkspaceScope {
 public:
  WorkspaceScope() = default;
  explicit WorkspaceScope(std::shared_ptr<const OpenedWorkspace> ws);
  WorkspaceScope(WorkspaceScope&& other) noexcept;
  // Lets go of what it held (on this thread) and takes the other's hold.
  WorkspaceScope& operator=(WorkspaceScope&& other) noexcept;
  WorkspaceScope(const WorkspaceScope&) = delete;
  WorkspaceScope& operator=(const WorkspaceScope&) = delete;
  ~WorkspaceScope();
  const std::shared_ptr<const OpenedWorkspace>& workspace() const { return ws_; }

 private:
  void leave();
  std::shared_ptr<const OpenedWorkspace> ws_;
  std::thread::id thread_;
  bool installed_ = false;
};

// The workspace of a root given as text (`resolve_workspace_root`), opened once and
// in scope on this thread while the value lives, so its reads and writes are kept
// inside the folder opened, whatever the path leads to meanwhile (storage/inside.h).
// Opened on `d`, the disk of the context that runs the command.
// Made on the thread that runs the command and left there. Where this thread's
// scope holds a workspace of that root already (a command's step that takes the
// root as text), that one is kept, not opened again.
struct OpenedRoot {
  fs::path root;
  WorkspaceScope held;
  const OpenedWorkspace& workspace() const { return *held.workspace(); }
  const std::shared_ptr<const OpenedWorkspace>& shared() const { return held.workspace(); }
};
Result<OpenedRoot> open_workspace_root(std::string_view path_text, Disk& d, std::shared_ptr<FileMarks> marks = nullptr);

// The workspace in this thread's scope whose root is `root` (as spelt, normalised),
// the latest put in scope first; null when there is none.
std::shared_ptr<const OpenedWorkspace> workspace_in_scope(const std::filesystem::path& root);
// The workspaces in this thread's scope, the first put in scope first.
std::vector<std::shared_ptr<const OpenedWorkspace>> workspaces_in_scope();
// Whether `ws` is in this thread's scope.
bool in_scope(const OpenedWorkspace& ws);

// A path in a workspace's own places: the workspace in scope that holds it and the
// path below its root.
struct Beneath {
  const OpenedWorkspace* ws = nullptr;
  std::string rel;
};
std::optional<Beneath> beneath_of(const std::filesystem::path& path);

// The refusals, as the commands report them: a write names the folder and where it
// leads, as seen from the workspace's own handle; a read names only the file (what
// a link leads to may name another workspace's files).
StorageError write_refusal(const OpenedWorkspace& ws, const std::filesystem::path& folder);
StorageError read_refusal(const OpenedWorkspace& ws, const std::filesystem::path& file);
// What a disk answers for a place of a workspace that could not be opened.
StorageError unopened_refusal(const std::filesystem::path& path);
// True for the error a disk answers for a place that leads out of its workspace.
bool leads_out(const std::error_code& ec);
// True for the error a disk answers for a place of a workspace that could not be
// opened.
bool not_opened(const std::error_code& ec);

// Refused with "拒绝写入工作区之外: {folder} 指向 {real path}" when `folder` of
// the workspace, or a link on the way to it, leads out of the workspace: for a
// command that must not start at all then (the catch-up run, the write lock).
StorageResult<void> check_written_folder(const OpenedWorkspace& ws, const std::filesystem::path& folder);

// For listings: whether a folder of the workspace may be listed (false for one
// that leads out; true for one that does not exist, which lists as empty).
bool folder_readable(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace tesselog::storage
