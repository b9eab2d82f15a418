#include "storage/lock.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {

namespace fs = std::filesystem;

struct KeyedLock {
  LockKind kind;
  fs::path path;  // as first given: the workspace root for a workspace lock

  std::mutex mutex;  // guards the fields below
  std::condition_variable released;
  std::thread::id owner;
  unsigned depth = 0;
  bool broken = false;  // never cleared
  std::unique_ptr<HeldLock> file_lock;  // the cross-process lock, held by the outermost take
};

namespace {
constexpr const char* kPoisonedWarning =
    "[storage] write lock was poisoned (recovered); a prior command panicked mid-chain";

std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::storage::store"); }

struct Registry {
  std::mutex mutex;  // held only while one entry is looked up or inserted
  std::map<std::pair<LockKind, fs::path>, std::shared_ptr<KeyedLock>> locks;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<void (*)()> g_wait_observer{nullptr};

// Takes one level of the lock; answers whether this was the outermost take.
bool acquire(KeyedLock& lock) {
  std::unique_lock l(lock.mutex);
  const auto me = std::this_thread::get_id();
  if (lock.depth > 0 && lock.owner == me) {
    ++lock.depth;
    return false;
  }
  if (lock.depth > 0) {
    if (auto observe = g_wait_observer.load(std::memory_order_relaxed)) observe();
  }
  lock.released.wait(l, [&] { return lock.depth == 0; });
  lock.owner = me;
  lock.depth = 1;
  return true;
}

// The key of a workspace's lock: the folder it opened, whatever its path leads to.
fs::path workspace_key(const OpenedWorkspace& ws) {
  if (ws.device() == 0 && ws.inode() == 0) return fs::path(ws.spelt());
  return fs::path("#" + std::to_string(ws.device()) + ":" + std::to_string(ws.inode()));
}

std::shared_ptr<KeyedLock> entry_for(LockKind kind, const fs::path& key, const fs::path& path) {
  auto& reg = registry();
  std::lock_guard g(reg.mutex);
  auto& slot = reg.locks[std::make_pair(kind, key)];
  if (!slot) {
    slot = std::make_shared<KeyedLock>();
    slot->kind = kind;
    slot->path = path;
  }
  return slot;
}

// The workspace's lock file, locked; none when it cannot be had, in which case the
// workspace's writes are refused with the reason until a later take has it.
std::unique_ptr<HeldLock> take_file_lock(const OpenedWorkspace& ws) {
  const auto refuse = [&](std::string reason) -> std::unique_ptr<HeldLock> {
    logger()->warn("[storage] {}", reason);
    ws.set_lock_failure(std::move(reason));
    return nullptr;
  };
  if (!ws.opened()) return nullptr;  // refused already, with the reason it could not be opened
  ws.set_lock_failure(std::nullopt);
  // A `.system` that leads out of the workspace gets no lock file (nor anything else).
  if (auto inside = check_written_folder(ws, system_dir(ws.root())); !inside) return refuse(inside.error().detail);
  auto held = ws.disk().lock_workspace_file(ws);
  if (!held) return refuse(std::move(held.error()));
  return std::move(*held);
}

// The sub-folders of a folder, from its listing alone (no stat of any entry).
std::vector<std::string> sub_folders(const fs::path& dir) {
  std::vector<std::string> out;
  std::vector<DirEntry> entries;
  (void)disk_at(dir).list(dir, entries);
  for (auto& e : entries) {
    if (e.kind == EntryKind::Folder) out.push_back(std::move(e.name));
  }
  return out;
}

// Removes dead writers' temporary files in a folder and its sub-folders down to `depth`.
void sweep_tree(const fs::path& dir, int depth, std::size_t& removed) {
  removed += remove_dead_writers_temp_files(dir);
  if (depth <= 0) return;
  for (const auto& name : sub_folders(dir)) sweep_tree(dir / name, depth - 1, removed);
}

bool digits_only(std::string_view s, std::size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

fs::path lock_key(const fs::path& path) {
  std::error_code ec;
  const fs::path p = path.empty() ? fs::path(".") : path;
  fs::path key = disk_at(p).real_path(p, false);
  if (key.empty()) key = fs::absolute(p, ec).lexically_normal();
  if (ec) key = p.lexically_normal();
  // "a/b/" and "a/b" name one folder.
  if (key.has_relative_path() && !key.has_filename()) key = key.parent_path();
  return key;
}

fs::path write_lock_path(const fs::path& root) { return system_dir(root) / "write.lock"; }

std::size_t remove_stale_temp_files(const WriteLock& lock) {
  const fs::path& root = lock.root();
  std::size_t removed = 0;
  try {
    sweep_tree(system_dir(root), 8, removed);
    for (const auto& top : sub_folders(root)) {
      if (digits_only(top, 4)) {
        for (const auto& month : sub_folders(root / top)) {
          // sub_folders lists no links; a year folder reached through one is skipped.
          if (digits_only(month, 2) && folder_readable(root, root / top / month)) {
            removed += remove_dead_writers_temp_files(root / top / month);
          }
        }
      } else if (top == "summary") {
        sweep_tree(root / top, 1, removed);
      }
    }
  } catch (const std::exception& e) {
    logger()->warn("[storage] removing stale temporary files stopped: {}", e.what());
  }
  if (removed > 0) logger()->info("[storage] removed {} temporary file(s) left by stopped writers", removed);
  return removed;
}

KeyedGuard::KeyedGuard(std::shared_ptr<KeyedLock> lock)
    : lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

KeyedGuard::KeyedGuard(KeyedGuard&& other) noexcept
    : lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_),
      batch_(std::move(other.batch_)) {}

void KeyedGuard::gather_folder_syncs() { batch_ = std::make_unique<FolderSyncBatch>(); }

KeyedGuard::~KeyedGuard() {
  // The folders of rebuilt files are flushed while the lock is still held.
  batch_.reset();
  if (!lock_) return;
  std::unique_lock l(lock_->mutex);
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->broken = true;
  if (--lock_->depth > 0) return;
  lock_->file_lock.reset();
  lock_->owner = {};
  l.unlock();
  lock_->released.notify_one();
}

void set_lock_wait_observer_for_testing(void (*observer)()) { g_wait_observer.store(observer); }

KeyedGuard lock_keyed(LockKind kind, const fs::path& path) {
  auto lock = entry_for(kind, lock_key(path), path);
  acquire(*lock);
  return KeyedGuard(std::move(lock));
}

WriteLock::WriteLock(std::shared_ptr<const OpenedWorkspace> ws, WorkspaceScope scope, KeyedGuard guard)
    : ws_(std::move(ws)), scope_(std::move(scope)), guard_(std::move(guard)) {}

WriteLock lock_workspace(const std::shared_ptr<const OpenedWorkspace>& ws) {
  // The workspace in scope on this thread while the lock is held (a thread of a
  // command's own, or a test's, may take it without having opened it).
  WorkspaceScope scope = in_scope(*ws) ? WorkspaceScope() : WorkspaceScope(ws);
  auto lock = entry_for(LockKind::Workspace, workspace_key(*ws), ws->root());
  const bool outermost = acquire(*lock);
  KeyedGuard guard(lock);
  if (!outermost) return WriteLock(ws, std::move(scope), std::move(guard));
  auto file_lock = take_file_lock(*ws);
  HeldLock* held = file_lock.get();
  bool broken = false;
  {
    std::lock_guard l(lock->mutex);
    lock->file_lock = std::move(file_lock);
    broken = lock->broken;
  }
  guard.gather_folder_syncs();
  if (broken) logger()->warn(kPoisonedWarning);
  WriteLock taken(ws, std::move(scope), std::move(guard));
  // The lock file holds its holder's pid until that holder lets go: the pid of a
  // process that is gone means a holder was stopped mid-way and may have left
  // temporary files; only then is the workspace looked through. Otherwise a take
  // costs no folder listing (each folder a command writes is cleaned on its first
  // write in the process).
  bool stopped_holder = false;
  if (held) {
    const auto holder = held->mark();
    stopped_holder = holder && *holder != static_cast<long>(::getpid()) && process_is_gone(*holder);
    held->set_mark(static_cast<long>(::getpid()));
  }
  if (stopped_holder) remove_stale_temp_files(taken);
  return taken;
}

}  // namespace tesselog::storage
