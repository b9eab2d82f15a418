#include "storage/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <map>
#include <atomic>
#include <mutex>
#include <thread>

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
  int file_fd = -1;     // the cross-process lock, held by the outermost take
  bool swept = false;   // dead writers' temporary files looked for once in this process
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

std::shared_ptr<KeyedLock> entry(LockKind kind, const fs::path& path) {
  auto key = std::make_pair(kind, lock_key(path));
  auto& reg = registry();
  std::lock_guard g(reg.mutex);
  auto& slot = reg.locks[key];
  if (!slot) {
    slot = std::make_shared<KeyedLock>();
    slot->kind = kind;
    slot->path = path;
  }
  return slot;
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

// The workspace's lock file, locked; -1 (with a warning) when it cannot be had, in
// which case the in-process lock alone guards the workspace.
int take_file_lock(const fs::path& root) {
  const fs::path sys = system_dir(root);
  if (::mkdir(sys.c_str(), 0777) != 0 && errno != EEXIST) {
    logger()->warn("[storage] cannot create {} for the write lock: {}", text::path_to_text(sys),
                   std::error_code(errno, std::generic_category()).message());
    return -1;
  }
  const fs::path file = write_lock_path(root);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    logger()->warn("[storage] cannot open the write lock {}: {}", text::path_to_text(file),
                   std::error_code(errno, std::generic_category()).message());
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    logger()->warn("[storage] the write lock {} is not a regular file", text::path_to_text(file));
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    logger()->warn("[storage] cannot lock {}: {}", text::path_to_text(file),
                   std::error_code(errno, std::generic_category()).message());
    ::close(fd);
    return -1;
  }
  return fd;
}

bool process_is_gone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Looks at the entries of one folder (and of its sub-folders down to `depth`),
// removing dead writers' temporary files, until the budget is spent.
void sweep_folder(const fs::path& dir, int depth, std::size_t& budget, std::size_t& removed) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end && budget > 0; it.increment(ec)) {
    --budget;
    const fs::path& p = it->path();
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (type_ec) continue;
    if (fs::is_directory(status)) {
      if (depth > 0) sweep_folder(p, depth - 1, budget, removed);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    const auto pid = temp_file_writer(p.filename().native());
    if (!pid || *pid == static_cast<long>(::getpid()) || !process_is_gone(*pid)) continue;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
}

bool all_digits(const std::string& s, std::size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string::npos;
}

// The most entries one sweep looks at, so a huge folder cannot slow every save.
constexpr std::size_t kSweepBudget = 50'000;

}  // namespace

fs::path lock_key(const fs::path& path) {
  std::error_code ec;
  const fs::path p = path.empty() ? fs::path(".") : path;
  fs::path key = fs::weakly_canonical(p, ec);
  if (ec) key = fs::absolute(p, ec).lexically_normal();
  if (ec) key = p.lexically_normal();
  // "a/b/" and "a/b" name one folder.
  if (key.has_relative_path() && !key.has_filename()) key = key.parent_path();
  return key;
}

fs::path canonical_workspace_key(const fs::path& root) { return lock_key(root); }

fs::path write_lock_path(const fs::path& root) { return system_dir(root) / "write.lock"; }

std::size_t remove_stale_temp_files(const fs::path& root) {
  std::size_t budget = kSweepBudget;
  std::size_t removed = 0;
  try {
    sweep_folder(system_dir(root), 8, budget, removed);
    std::error_code ec;
    for (fs::directory_iterator year(root, ec), end; !ec && year != end && budget > 0; year.increment(ec)) {
      --budget;
      const std::string name = year->path().filename().native();
      std::error_code type_ec;
      if (!year->is_directory(type_ec) || year->is_symlink(type_ec)) continue;
      if (all_digits(name, 4)) {
        std::error_code month_ec;
        for (fs::directory_iterator month(year->path(), month_ec); !month_ec && month != end && budget > 0;
             month.increment(month_ec)) {
          --budget;
          std::error_code m_ec;
          if (all_digits(month->path().filename().native(), 2) && month->is_directory(m_ec) &&
              !month->is_symlink(m_ec)) {
            sweep_folder(month->path(), 0, budget, removed);
          }
        }
      } else if (name == "summary") {
        sweep_folder(year->path(), 1, budget, removed);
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
    : lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

KeyedGuard::~KeyedGuard() {
  if (!lock_) return;
  std::unique_lock l(lock_->mutex);
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->broken = true;
  if (--lock_->depth > 0) return;
  if (lock_->file_fd >= 0) {
    // An empty lock file tells the next holder this one finished cleanly.
    (void)::ftruncate(lock_->file_fd, 0);
    // Unlocked explicitly: a child forked before its exec shares the descriptor.
    ::flock(lock_->file_fd, LOCK_UN);
    ::close(lock_->file_fd);
    lock_->file_fd = -1;
  }
  lock_->owner = {};
  l.unlock();
  lock_->released.notify_one();
}

void set_lock_wait_observer_for_testing(void (*observer)()) { g_wait_observer.store(observer); }

KeyedGuard lock_keyed(LockKind kind, const fs::path& path) {
  auto lock = entry(kind, path);
  acquire(*lock);
  return KeyedGuard(std::move(lock));
}

WorkspaceGuard lock_workspace(const fs::path& root) {
  auto lock = entry(LockKind::Workspace, root);
  const bool outermost = acquire(*lock);
  KeyedGuard guard(lock);
  if (!outermost) return guard;
  const int fd = take_file_lock(root);
  bool broken = false;
  bool first = false;
  {
    std::lock_guard l(lock->mutex);
    lock->file_fd = fd;
    broken = lock->broken;
    first = !lock->swept;
    lock->swept = true;
  }
  if (broken) logger()->warn(kPoisonedWarning);
  // The lock file holds its holder's pid until that holder lets go: a pid found
  // there means a holder was stopped mid-way and may have left temporary files.
  // They are looked for then, and once per process (for writers stopped outside
  // the lock); otherwise a take costs no folder listing.
  bool stopped_holder = false;
  if (fd >= 0) {
    char mark[32];
    stopped_holder = ::pread(fd, mark, sizeof mark, 0) > 0;
    const std::string pid = std::to_string(::getpid()) + "\n";
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, pid.data(), pid.size(), 0);
  }
  if (first || stopped_holder || fd < 0) remove_stale_temp_files(root);
  return guard;
}

}  // namespace tesselog::storage
