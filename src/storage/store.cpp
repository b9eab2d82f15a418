#include "storage/store.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "storage/disk.h"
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

ErrorCode StorageError::code() const {
  switch (kind) {
    case Kind::NotFound:
      return ErrorCode::NotFound;
    case Kind::Corrupt:
      return ErrorCode::Corrupt;
    case Kind::Io:
      return ErrorCode::IOError;
    case Kind::Serialize:
      return ErrorCode::InvalidArgument;
  }
  return ErrorCode::Unknown;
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
StorageResult<void> io_result(std::error_code ec) {
  if (ec) return std::unexpected(StorageError::io(ec));
  return {};
}

// A temporary name no other writer in this or another process uses.
fs::path temp_path_for(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::ostringstream name;
  name << target.filename().native() << ".tmp." << ::getpid() << '.' << counter.fetch_add(1);
  return target.parent_path() / name.str();
}

// Flushes a folder's entries, so a rename in it survives a power cut.
StorageResult<void> sync_folder(const fs::path& dir) { return io_result(disk().sync_folder(dir)); }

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
  const long me = static_cast<long>(::getpid());
  return disk().remove_in_folder(dir, [me](std::string_view name) {
    const auto pid = temp_file_writer(name);
    return pid && *pid != me && process_is_gone(*pid);
  });
}

StorageResult<void> check_workspace_write(const fs::path& folder) {
  const auto root = workspace_root_of(folder / "x");
  if (!root) return {};
  if (auto failure = lock_failure_of(*root)) return std::unexpected(StorageError::io(*failure));
  return check_written_folder(*root, folder);
}

StorageResult<void> make_folders(const fs::path& dir) {
  if (auto inside = check_workspace_write(dir); !inside) return inside;
  return io_result(disk().make_folders(dir));
}

StorageResult<std::unique_ptr<WritableFile>> open_for_append(const fs::path& path) {
  if (auto inside = check_workspace_write(path.parent_path()); !inside) return std::unexpected(inside.error());
  auto file = disk().open_for_append(path);
  if (!file) return std::unexpected(StorageError::io(file.error()));
  return std::move(*file);
}

StorageResult<bool> remove_file(const fs::path& path) {
  if (auto inside = check_workspace_write(path.parent_path()); !inside) return std::unexpected(inside.error());
  if (const auto ec = disk().unlink(path)) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(StorageError::io(ec));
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
  Disk& d = disk();
  auto created = d.create_new(temp, mode);
  if (!created) return std::unexpected(StorageError::io(created.error()));
  std::unique_ptr<WritableFile> file = std::move(*created);
  auto cleanup = [&](std::error_code ec) -> StorageResult<void> {
    file.reset();
    (void)d.unlink(temp);
    return std::unexpected(StorageError::io(ec));
  };
  if (const auto ec = file->append(bytes)) return cleanup(ec);
  // Flushed before the rename so that a crash never publishes an empty file.
  if (data) {
    if (const auto ec = file->sync()) return cleanup(ec);
  }
  if (const auto ec = file->close()) return cleanup(ec);
  file.reset();
  if (const auto ec = d.rename(temp, path)) return cleanup(ec);
  if (!data) {
    defer_folder_sync(path.parent_path());
    return {};
  }
  return sync_folder(path.parent_path());
}

StorageResult<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
  if (const auto root = workspace_root_of(path)) {
    if (auto inside = check_read_file(*root, path); !inside) {
      StorageError e = inside.error();
      e.path = text::path_to_text(path);
      return std::unexpected(std::move(e));
    }
  }
  return disk().read(path);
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
    FileInfo info;
    if (disk().stat(target, info, false) == std::errc::no_such_file_or_directory) break;
    target = path.parent_path() / (stem + "." + std::to_string(n));
  }
  if (const auto ec = disk().rename(path, target)) return std::unexpected(StorageError::io(ec));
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
    if (const auto ec = disk().make_folders(dir)) return fail("创建 .system 目录失败: " + ec.message());
  }
  return {};
}

Result<fs::path> resolve_workspace_root(std::string_view path_text) {
  const std::string text(path_text);
  if (text::contains_nul(path_text)) return fail("路径不存在: " + json::excerpt(text));
  const fs::path path(text);
  FileInfo info;
  if (disk().stat(path, info)) return fail("路径不存在: " + json::excerpt(text));
  if (info.kind == EntryKind::Folder) {
    register_workspace_root(path);
    return path;
  }
  if (info.kind == EntryKind::File) {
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
