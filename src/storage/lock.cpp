#include "storage/lock.h"

#include <exception>
#include <map>

#include "util/log.h"

namespace tesselog::storage {

struct WorkspaceLock {
  std::mutex mutex;
  bool broken = false;  // guarded by mutex; never cleared
};

namespace {
constexpr const char* kPoisonedWarning =
    "[storage] write lock was poisoned (recovered); a prior command panicked mid-chain";

struct Registry {
  std::mutex mutex;  // held only while one entry is looked up or inserted
  std::map<std::filesystem::path, std::shared_ptr<WorkspaceLock>> locks;
};
Registry& workspace_write_locks() {
  static Registry r;
  return r;
}
}  // namespace

std::filesystem::path canonical_workspace_key(const std::filesystem::path& root) {
  std::error_code ec;
  auto canon = std::filesystem::canonical(root.empty() ? std::filesystem::path(".") : root, ec);
  return ec ? root : canon;
}

WorkspaceGuard::WorkspaceGuard(std::shared_ptr<WorkspaceLock> lock)
    : lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

WorkspaceGuard::WorkspaceGuard(WorkspaceGuard&& other) noexcept
    : lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

WorkspaceGuard::~WorkspaceGuard() {
  if (!lock_) return;
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->broken = true;
  lock_->mutex.unlock();
}

WorkspaceGuard lock_workspace(const std::filesystem::path& root) {
  const auto key = canonical_workspace_key(root);
  std::shared_ptr<WorkspaceLock> lock;
  {
    auto& reg = workspace_write_locks();
    std::lock_guard g(reg.mutex);
    auto& slot = reg.locks[key];
    if (!slot) slot = std::make_shared<WorkspaceLock>();
    lock = slot;
  }
  lock->mutex.lock();
  if (lock->broken) log::get("tesselog_lib::storage::store")->warn(kPoisonedWarning);
  return WorkspaceGuard(std::move(lock));
}

}  // namespace tesselog::storage
