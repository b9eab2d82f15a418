#include "storage/lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

#include "storage/inside.h"
#include "storage/store.h"
#include "util/log.h"
#include "util/number.h"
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

// Clears the place of the lock file of whatever is there that is not a regular
// file (a link, even one that leads nowhere, a named pipe, a folder, a socket), so
// a fresh regular file can be made: a folder with content is moved aside. Answers
// whether the place is now clear.
bool clear_odd_entry(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  logger()->warn("[storage] the write lock {} is not a regular file; replacing it", text::path_to_text(file));
  if (S_ISDIR(st.st_mode)) {
    if (::rmdir(file.c_str()) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    return static_cast<bool>(set_aside(file, "not-a-lock"));
  }
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

// Replacers take turns under a lock on the `.system` folder and look again there,
// so none removes a fresh lock file that another has just made and holds.
bool clear_lock_place(const fs::path& file) {
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  while (::flock(dir, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(dir);
      return false;
    }
  }
  const bool clear = clear_odd_entry(file);
  ::close(dir);
  return clear;
}

// The workspace's lock file, locked; -1 when it cannot be had, in which case the
// workspace's writes are refused with the reason until a later take has it.
int take_file_lock(const fs::path& root) {
  const fs::path sys = system_dir(root);
  const fs::path file = write_lock_path(root);
  const auto refuse = [&](std::string reason) {
    logger()->warn("[storage] {}", reason);
    set_lock_failure(root, std::move(reason));
    return -1;
  };
  const auto errno_reason = [&](const char* what) {
    return std::string("无法") + what + "写锁 " + text::path_to_text(file) + ": " +
           std::error_code(errno, std::generic_category()).message();
  };
  register_workspace_root(root);
  clear_lock_failure(root);
  // A `.system` that leads out of the workspace gets no lock file (nor anything else).
  if (auto inside = check_written_folder(root, sys); !inside) return refuse(inside.error().detail);
  if (::mkdir(sys.c_str(), 0777) != 0 && errno != EEXIST) return refuse(errno_reason("创建"));
  // A few rounds at most: each one that does not end means another holder replaced
  // the file meanwhile, which happens once per planted entry.
  for (int round = 0; round < 8; ++round) {
    FlockStep failed = FlockStep::None;
    const int fd = open_flocked(file, 0666, failed);
    if (fd < 0) {
      // ELOOP: a link (never followed); EISDIR: a folder; NotRegular: a pipe or the like.
      const bool odd = failed == FlockStep::NotRegular ||
                       (failed == FlockStep::Open && (errno == ELOOP || errno == EISDIR || errno == ENXIO));
      if (odd) {
        if (clear_lock_place(file)) continue;
        return refuse("无法替换写锁 " + text::path_to_text(file) + "（不是普通文件）");
      }
      return refuse(errno_reason(failed == FlockStep::Open ? "打开" : "锁定"));
    }
    // The holder writes its pid into the file, so the file must be this folder's
    // own: one with a second name (a hard link planted there) is replaced, never
    // written. Whoever locked the old file meanwhile sees that the name now leads
    // elsewhere and opens it again.
    struct stat st {};
    struct stat named {};
    if (::fstat(fd, &st) != 0 || ::lstat(file.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
        named.st_dev != st.st_dev) {
      ::close(fd);
      continue;
    }
    if (st.st_nlink > 1) {
      logger()->warn("[storage] the write lock {} has another name; replacing it", text::path_to_text(file));
      const bool gone = ::unlink(file.c_str()) == 0;
      ::close(fd);
      if (!gone) return refuse(errno_reason("替换"));
      continue;
    }
    return fd;
  }
  return refuse("写锁 " + text::path_to_text(file) + " 不断被替换，无法取得");
}

// The pid a holder left in the lock file when it was stopped before letting go.
std::optional<long> stopped_holder_pid(int fd) {
  char mark[32];
  const ssize_t n = ::pread(fd, mark, sizeof mark - 1, 0);
  if (n <= 0) return std::nullopt;
  // The digits before the line's end; anything longer than a pid is none.
  std::string_view text(mark, static_cast<std::size_t>(n));
  text = text.substr(0, text.find_first_not_of("0123456789"));
  const auto pid = number::parse_at_most<long>(text, 100'000'000);
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

// The sub-folders of a folder, from its listing alone (no stat of any entry).
std::vector<std::string> sub_folders(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_DIR) {
      out.emplace_back(name);
    } else if (e->d_type == DT_UNKNOWN) {  // a file system that does not say
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        out.emplace_back(name);
      }
    }
  }
  ::closedir(d);
  return out;
}

// Removes dead writers' temporary files in a folder and its sub-folders down to `depth`.
void sweep_tree(const fs::path& dir, int depth, std::size_t& removed) {
  removed += remove_dead_writers_temp_files(dir);
  if (depth <= 0) return;
  for (const auto& name : sub_folders(dir)) sweep_tree(dir / name, depth - 1, removed);
}

bool all_digits(std::string_view s, std::size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
}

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

int open_flocked(const fs::path& file, unsigned mode, FlockStep& failed) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    failed = FlockStep::Open;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    failed = FlockStep::NotRegular;
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    errno = e;
    failed = FlockStep::Lock;
    return -1;
  }
  failed = FlockStep::None;
  return fd;
}

std::size_t remove_stale_temp_files(const fs::path& root) {
  std::size_t removed = 0;
  try {
    sweep_tree(system_dir(root), 8, removed);
    for (const auto& top : sub_folders(root)) {
      if (all_digits(top, 4)) {
        for (const auto& month : sub_folders(root / top)) {
          // sub_folders lists no links; a year folder reached through one is skipped.
          if (all_digits(month, 2) && folder_readable(root, root / top / month)) {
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
  {
    std::lock_guard l(lock->mutex);
    lock->file_fd = fd;
    broken = lock->broken;
  }
  guard.gather_folder_syncs();
  if (broken) logger()->warn(kPoisonedWarning);
  // The lock file holds its holder's pid until that holder lets go: the pid of a
  // process that is gone means a holder was stopped mid-way and may have left
  // temporary files; only then is the workspace looked through. Otherwise a take
  // costs no folder listing (each folder a command writes is cleaned on its first
  // write in the process).
  bool stopped_holder = false;
  if (fd >= 0) {
    const auto holder = stopped_holder_pid(fd);
    stopped_holder = holder && *holder != static_cast<long>(::getpid()) && process_is_gone(*holder);
    const std::string pid = std::to_string(::getpid()) + "\n";
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, pid.data(), pid.size(), 0);
  }
  if (stopped_holder) remove_stale_temp_files(root);
  return guard;
}

}  // namespace tesselog::storage
