#include "storage/places.h"

#include <system_error>

#include "storage/disk.h"
#include "util/text.h"

namespace tesselog::storage {
namespace fs = std::filesystem;

namespace {

// Holds `ws` in scope on the running thread for one step, unless it is already:
// every storage step below then reaches its places from `ws`'s own handle, on any
// thread, whatever else that thread holds. The caller holds `ws` for the step, so
// the scope only refers to it.
class StepScope {
 public:
  explicit StepScope(const OpenedWorkspace& ws)
      : held_(in_scope(ws) ? WorkspaceScope()
                           : WorkspaceScope(std::shared_ptr<const OpenedWorkspace>(std::shared_ptr<const void>(), &ws))) {}

 private:
  WorkspaceScope held_;
};

StorageError not_below(const fs::path& rel) {
  StorageError e = StorageError::io("不是工作区内的路径: " + text::path_to_text(rel),
                                    std::make_error_code(std::errc::invalid_argument));
  e.path = text::path_to_text(rel);
  return e;
}

}  // namespace

bool is_below_root(const fs::path& rel) {
  if (rel.empty() || rel.has_root_path()) return false;
  for (const auto& part : rel) {
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

StorageResult<std::optional<std::string>> read_text_if_exists(const OpenedWorkspace& ws, const fs::path& rel) {
  if (!is_below_root(rel)) return std::unexpected(not_below(rel));
  const StepScope scope(ws);
  return read_text_if_exists(ws.disk(), ws.root() / rel);
}

bool exists(const OpenedWorkspace& ws, const fs::path& rel) {
  if (!is_below_root(rel)) return false;
  const StepScope scope(ws);
  return ws.disk().exists(ws.root() / rel);
}

StorageResult<void> write_file_atomic(const WriteLock& lock, const fs::path& rel, std::string_view bytes, FileMode mode,
                                      Durability durability) {
  if (!is_below_root(rel)) return std::unexpected(not_below(rel));
  const StepScope scope(lock.workspace());
  return write_file_atomic(lock.workspace().disk(), lock.root() / rel, bytes, mode, durability);
}

StorageResult<bool> remove_file(const WriteLock& lock, const fs::path& rel) {
  if (!is_below_root(rel)) return std::unexpected(not_below(rel));
  const StepScope scope(lock.workspace());
  return remove_file(lock.root() / rel);
}

Status ensure_system_dirs(const WriteLock& lock) {
  const StepScope scope(lock.workspace());
  return ensure_system_dirs(lock.root());
}

}  // namespace tesselog::storage
