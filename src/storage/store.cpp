#include "storage/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "storage/faults.h"
#include "storage/inside.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {

StorageError StorageError::not_found(const fs::path& p) { return {Kind::NotFound, text::path_to_text(p), ""}; }
StorageError StorageError::corrupt(const fs::path& p, std::string cause) {
  return {Kind::Corrupt, text::path_to_text(p), std::move(cause)};
}
StorageError StorageError::io(const std::error_code& ec) { return {Kind::Io, "", ec.message()}; }
StorageError StorageError::io(std::string message) { return {Kind::Io, "", std::move(message)}; }
StorageError StorageError::serialize(std::string message) { return {Kind::Serialize, "", std::move(message)}; }

std::string StorageError::text() const {
  switch (kind) {
    case Kind::NotFound: return "文件不存在: " + path;
    case Kind::Corrupt: return "文件损坏（解析失败）: " + path + ": " + detail;
    case Kind::Io: return "IO 错误: " + detail;
    case Kind::Serialize: return "序列化失败: " + detail;
  }
  return detail;
}

fs::path system_dir(const fs::path& root) { return root / kSystemDir; }
fs::path config_path(const fs::path& root) { return system_dir(root) / "config.toml"; }
fs::path record_topics_path(const fs::path& root) { return system_dir(root) / "record_topics.json"; }
fs::path draft_path(const fs::path& root) { return system_dir(root) / "draft.md"; }
fs::path graph_path(const fs::path& root) { return system_dir(root) / "graph.json"; }
fs::path graph_log_path(const fs::path& root) { return system_dir(root) / "graph_log.json"; }
fs::path topics_dir(const fs::path& root) { return system_dir(root) / "topics"; }
fs::path stats_dir(const fs::path& root) { return system_dir(root) / "stats"; }

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<fs::path> summary_cache_path(const fs::path& root, std::string_view kind, std::string_view period) {
  if (!is_plain_name(kind)) return fail("非法报告类型: " + json::excerpt(kind));
  if (!is_plain_name(period)) return fail("非法报告周期: " + json::excerpt(period));
  return root / "summary" / std::string(kind) / (std::string(period) + ".md");
}

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

// A fault planned by a test for this step on `target`, as if the system call had failed.
bool injected(faults::Step step, const fs::path& target) {
  if (!faults::armed()) [[likely]] return false;
  const int error = faults::take_step(step, target);
  if (error == 0) return false;
  errno = error;
  return true;
}

// Flushes a written file; the test hook sees each flush (with the file it is for),
// so a write that skips it shows.
bool sync_file(int fd, const fs::path& target) { return !injected(faults::Step::Sync, target) && ::fsync(fd) == 0; }

// A temporary name no other writer in this or another process uses.
fs::path temp_path_for(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::ostringstream name;
  name << target.filename().native() << ".tmp." << ::getpid() << '.' << counter.fetch_add(1);
  return target.parent_path() / name.str();
}

StorageResult<void> write_all(int fd, std::string_view bytes, const fs::path& target) {
  if (injected(faults::Step::Write, target)) return std::unexpected(StorageError::io(last_error()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(StorageError::io(last_error()));
    }
    if (n == 0) return std::unexpected(StorageError::io("write accepted zero bytes"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Flushes a folder's entries, so a rename in it survives a power cut.
StorageResult<void> sync_folder(const fs::path& dir) {
  if (injected(faults::Step::SyncFolder, dir)) return std::unexpected(StorageError::io(last_error()));
  const fs::path at = dir.empty() ? fs::path(".") : dir;
  int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(StorageError::io(last_error()));
  // Some file systems cannot flush a folder; that is no failure of the write.
  const bool failed = ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP;
  const auto err = last_error();
  ::close(fd);
  if (failed) return std::unexpected(StorageError::io(err));
  return {};
}

StorageError refused(const fs::path& path, const std::string& why) {
  StorageError e = StorageError::io(text::path_to_text(path) + ": " + why);
  e.path = text::path_to_text(path);
  return e;
}

std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "是目录";
  if (S_ISFIFO(mode)) return "是命名管道";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "是设备文件";
  if (S_ISSOCK(mode)) return "是套接字";
  return "不是普通文件";
}

// ---- folder flushes of rebuilt files, gathered per thread ----
thread_local int t_batch_depth = 0;
thread_local std::vector<fs::path>* t_pending_folders = nullptr;

void flush_pending_folders() {
  std::vector<fs::path>* pending = t_pending_folders;
  t_pending_folders = nullptr;
  if (!pending) return;
  for (const auto& dir : *pending) {
    if (auto s = sync_folder(dir); !s) {
      log::get("tesselog_lib::storage::store")
          ->warn("[storage] flushing folder {} failed: {}", text::path_to_text(dir), s.error().text());
    }
  }
  delete pending;
}

// Remembers a folder to flush at the end of the batch; without a batch, flushes it now.
void defer_folder_sync(const fs::path& dir) {
  if (t_batch_depth == 0) {
    (void)sync_folder(dir);
    return;
  }
  if (!t_pending_folders) t_pending_folders = new std::vector<fs::path>;
  if (std::find(t_pending_folders->begin(), t_pending_folders->end(), dir) == t_pending_folders->end()) {
    t_pending_folders->push_back(dir);
  }
}

// ---- dead writers' temporary files, once per folder and process ----
struct CleanedFolders {
  std::mutex mutex;
  std::set<fs::path> seen;
};
CleanedFolders& cleaned_folders() {
  static CleanedFolders c;
  return c;
}

void clean_folder_once(const fs::path& dir) {
  auto& c = cleaned_folders();
  {
    std::lock_guard g(c.mutex);
    if (!c.seen.insert(dir).second) return;
  }
  (void)remove_dead_writers_temp_files(dir);
}
}  // namespace

FolderSyncBatch::FolderSyncBatch() { ++t_batch_depth; }
FolderSyncBatch::~FolderSyncBatch() {
  if (--t_batch_depth == 0) flush_pending_folders();
}

bool process_is_gone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::size_t remove_dead_writers_temp_files(const fs::path& dir) {
  const fs::path at = dir.empty() ? fs::path(".") : dir;
  DIR* d = ::opendir(at.c_str());
  if (!d) return 0;
  std::size_t removed = 0;
  const long me = static_cast<long>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    if (e->d_type == DT_DIR) continue;
    const auto pid = temp_file_writer(e->d_name);
    if (!pid || *pid == me || !process_is_gone(*pid)) continue;
    // Relative to the open folder, so a folder renamed meanwhile cannot redirect it.
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

StorageResult<void> check_workspace_write(const fs::path& folder) {
  const auto root = workspace_root_of(folder / "x");
  if (!root) return {};
  if (auto failure = lock_failure_of(*root)) return std::unexpected(StorageError::io(*failure));
  return check_written_folder(*root, folder);
}

StorageResult<void> make_folders(const fs::path& dir) {
  if (auto inside = check_workspace_write(dir); !inside) return inside;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(StorageError::io(ec));
  return {};
}

StorageResult<bool> remove_file(const fs::path& path) {
  if (auto inside = check_workspace_write(path.parent_path()); !inside) return std::unexpected(inside.error());
  if (injected(faults::Step::Unlink, path) || ::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(StorageError::io(last_error()));
  }
  if (auto synced = sync_folder(path.parent_path()); !synced) return std::unexpected(synced.error());
  return true;
}

StorageResult<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileMode mode,
                                      Durability durability) {
  if (path.has_parent_path()) {
    if (auto made = make_folders(path.parent_path()); !made) return made;
  } else if (auto inside = check_workspace_write(fs::path(".")); !inside) {
    return inside;
  }
  clean_folder_once(path.parent_path());
  const bool data = durability == Durability::Data;
  const fs::path temp = temp_path_for(path);
  const mode_t perms = mode == FileMode::OwnerOnly ? 0600 : 0666;
  if (injected(faults::Step::Create, path)) return std::unexpected(StorageError::io(last_error()));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perms);
  if (fd < 0) return std::unexpected(StorageError::io(last_error()));
  auto cleanup = [&](StorageError err) -> StorageResult<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(err));
  };
  if (mode == FileMode::OwnerOnly && ::fchmod(fd, 0600) != 0) return cleanup(StorageError::io(last_error()));
  if (auto w = write_all(fd, bytes, path); !w) return cleanup(w.error());
  // Flushed before the rename so that a crash never publishes an empty file.
  if (data && !sync_file(fd, path)) return cleanup(StorageError::io(last_error()));
  if (::close(fd) != 0) {
    fd = -1;
    return cleanup(StorageError::io(last_error()));
  }
  fd = -1;
  if (injected(faults::Step::Rename, path) || ::rename(temp.c_str(), path.c_str()) != 0) {
    return cleanup(StorageError::io(last_error()));
  }
  if (!data) {
    defer_folder_sync(path.parent_path());
    return {};
  }
  return sync_folder(path.parent_path());
}

StorageResult<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
  if (faults::armed()) [[unlikely]] {
    if (const int error = faults::read_fault(path)) {
      return std::unexpected(StorageError::io({error, std::generic_category()}));
    }
  }
  if (const auto root = workspace_root_of(path)) {
    if (auto inside = check_read_file(*root, path); !inside) {
      StorageError e = inside.error();
      e.path = text::path_to_text(path);
      return std::unexpected(std::move(e));
    }
  }
  // Non-blocking, so a named pipe in the file's place cannot hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(StorageError::io(last_error()));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto err = StorageError::io(last_error());
    ::close(fd);
    return std::unexpected(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(refused(path, file_kind(st.st_mode)));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto too_large = [&](std::uint64_t n) {
    return refused(path,
                   "文件过大（" + std::to_string(n) + " 字节，上限 " + std::to_string(kMaxDataFileBytes) + " 字节）");
  };
  if (size > kMaxDataFileBytes) {
    ::close(fd);
    return std::unexpected(too_large(size));
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = StorageError::io(last_error());
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxDataFileBytes) {  // it grew while being read
      ::close(fd);
      return std::unexpected(too_large(data.size()));
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(data));
}

StorageResult<std::optional<std::string>> read_text_if_exists(const fs::path& path) {
  auto data = read_file_if_exists(path);
  if (!data || !data->has_value()) return data;
  if (auto fault = text::utf8_fault(**data)) {
    return std::unexpected(StorageError::corrupt(path, "非 UTF-8 文本: " + *fault));
  }
  return data;
}

StorageResult<fs::path> set_aside(const fs::path& path, std::string_view tag) {
  if (auto inside = check_workspace_write(path.parent_path()); !inside) return std::unexpected(inside.error());
  const std::string stem =
      path.filename().native() + "." + std::string(tag) + "-" + std::to_string(clock::unix_secs(clock::now()));
  fs::path target = path.parent_path() / stem;
  for (int n = 2;; ++n) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) break;
    target = path.parent_path() / (stem + "." + std::to_string(n));
  }
  if (injected(faults::Step::Rename, path) || ::rename(path.c_str(), target.c_str()) != 0) {
    return std::unexpected(StorageError::io(last_error()));
  }
  (void)sync_folder(path.parent_path());
  return target;
}

std::optional<long> temp_file_writer(std::string_view name) {
  // "{name}.tmp.{pid}.{n}": the last two dot-separated parts are numbers.
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || !digits(name.substr(last_dot + 1))) return std::nullopt;
  const std::string_view head = name.substr(0, last_dot);
  const auto pid_dot = head.rfind('.');
  if (pid_dot == std::string_view::npos || !digits(head.substr(pid_dot + 1))) return std::nullopt;
  if (!head.substr(0, pid_dot).ends_with(".tmp") || pid_dot <= 4) return std::nullopt;
  long pid = 0;
  for (char c : head.substr(pid_dot + 1)) {
    if (pid > 100'000'000) return std::nullopt;  // no such process id
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

Status ensure_system_dirs(const fs::path& root) {
  const fs::path sys = system_dir(root);
  register_workspace_root(root);
  for (const fs::path& dir : {sys, sys / "goals", sys / "topics", sys / "stats"}) {
    if (auto inside = check_written_folder(root, dir); !inside) return fail(inside.error().detail);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("创建 .system 目录失败: " + ec.message());
  }
  return {};
}

Result<fs::path> resolve_workspace_root(std::string_view path_text) {
  const std::string text(path_text);
  if (text::contains_nul(path_text)) return fail("路径不存在: " + json::excerpt(text));
  const fs::path path(text);
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return fail("路径不存在: " + json::excerpt(text));
  if (fs::is_directory(st)) {
    register_workspace_root(path);
    return path;
  }
  if (fs::is_regular_file(st)) {
    // Only a path with no file name component at all has no parent; a bare name's parent is "".
    if (!path.has_filename()) return fail("无法定位工作区根目录");
    register_workspace_root(path.parent_path());
    return path.parent_path();
  }
  return fail("不是文件也不是目录: " + json::excerpt(text));
}

std::uint64_t now_millis() { return clock::unix_millis(clock::now()); }
std::string now_secs_string() { return std::to_string(clock::unix_secs(clock::now())); }

}  // namespace tesselog::storage
