// The per-workspace write lock. One blocking lock per canonical workspace root, in
// a process-wide registry that is never pruned. A holder that leaves by an
// exception marks its lock broken; every later take logs a warning and goes on.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace tesselog::storage {

// The registry key of a root: its canonical form, or the root unchanged.
std::filesystem::path canonical_workspace_key(const std::filesystem::path& root);

struct WorkspaceLock;

// Holds a workspace's write lock until destroyed.
class WorkspaceGuard {
 public:
  explicit WorkspaceGuard(std::shared_ptr<WorkspaceLock> lock);
  ~WorkspaceGuard();
  WorkspaceGuard(WorkspaceGuard&&) noexcept;
  WorkspaceGuard(const WorkspaceGuard&) = delete;
  WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;
  WorkspaceGuard& operator=(WorkspaceGuard&&) = delete;

 private:
  std::shared_ptr<WorkspaceLock> lock_;
  int exceptions_at_entry_;
};

// Takes the workspace's write lock, waiting while another holder has it.
[[nodiscard]] WorkspaceGuard lock_workspace(const std::filesystem::path& root);

}  // namespace tesselog::storage
