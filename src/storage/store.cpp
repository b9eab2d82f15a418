/*
 * Implements the storage layer's file primitives: error values and their codes, the `.system`
 * layout, and writes that make a uniquely named temporary file in an opened folder, fill it,
 * optionally flush it and rename it over the target. Data writes flush their folder at once, while
 * Rebuilt writes add the folder to a per-thread list that the outermost FolderSyncBatch flushes
 * when it ends. Before the first write into a folder, the temporary files of writers whose process
 * has ended are removed from it. Writes into workspace places first pass check_workspace_write,
 * and write_error turns disk errors into refusals. Reads go straight to the disk, and text reads
 * add a UTF-8 check.
 */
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
StorageError StorageError::io(const std::error_code& ec) { return {Kind::Io, "", ec.message(), ec}; }
StorageError StorageError::io(std::string message, std::error_code ec) {
  return {Kind::Io, "", std::move(message), ec};
}

ErrorCode error_kind(const std::error_code& ec) {
  using std::errc;
  if (ec == errc::no_such_file_or_directory) return ErrorCode::NotFound;
  if (ec == errc::file_exists || ec == errc::directory_not_empty) return ErrorCode::Conflict;
  if (ec == errc::device_or_resource_busy || ec == errc::resource_unavailable_try_again ||
      ec == errc::operation_would_block || ec == errc::text_file_busy) {
    return ErrorCode::Busy;
  }
  if (ec == errc::operation_canceled) return ErrorCode::Cancelled;
  if (ec == errc::file_too_large || ec == errc::filename_too_long || ec == errc::value_too_large) {
    return ErrorCode::OutOfRange;
  }
  return ErrorCode::IOError;
}
StorageError StorageError::serialize(std::string message) { return {Kind::Serialize, "", std::move(message)}; }

// The trailing return after the switch answers the bare detail only for a kind value outside the
// four listed.
std::string StorageError::text() const {
  switch (kind) {
    case Kind::NotFound: return "文件不存在: " + path;
    case Kind::Corrupt: return "文件损坏（解析失败）: " + path + ": " + detail;
    case Kind::Io: return "IO 错误: " + detail;
    case Kind::Serialize: return "序列化失败: " + detail;
  }
  return detail;
}

// An Io error made without a system error (cause is empty) cannot be classified further, so it
// falls back to IOError.
ErrorCode StorageError::code() const {
  switch (kind) {
    case Kind::NotFound:
      return ErrorCode::NotFound;
    case Kind::Corrupt:
      return ErrorCode::Corrupt;
    case Kind::Io:
      return cause ? error_kind(cause) : ErrorCode::IOError;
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
  // The set is built with an explicit length of 4 because a plain literal would end at its NUL,
  // and a name holding NUL would then pass.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Both parts are checked before joining, so "monthly" and "2024-05" give
// root/summary/monthly/2024-05.md, while ".." or "a/b" cannot climb out of or below the summary
// folder.
Result<fs::path> summary_cache_path(const fs::path& root, std::string_view kind, std::string_view period) {
  if (!is_plain_name(kind)) return fail(ErrorCode::InvalidArgument, "非法报告类型: " + json::excerpt(kind));
  if (!is_plain_name(period)) return fail(ErrorCode::InvalidArgument, "非法报告周期: " + json::excerpt(period));
  return root / "summary" / std::string(kind) / (std::string(period) + ".md");
}

namespace {
StorageResult<void> io_result(std::error_code ec) {
  if (ec) return std::unexpected(StorageError::io(ec));
  return {};
}

// A temporary name no other writer in this or another process uses.
std::string temp_name_for(const std::string& target) {
  // The counter is shared by every thread of the process, and the pid separates processes, so two
  // concurrent writers of one target never pick the same name: for example graph.json.tmp.1234.0,
  // then graph.json.tmp.1234.1.
  static std::atomic<std::uint64_t> counter{0};
  std::ostringstream name;
  name << target << ".tmp." << ::getpid() << '.' << counter.fetch_add(1);
  return name.str();
}

// Flushes a folder's entries, so a rename in it survives a power cut.
StorageResult<void> sync_folder(Disk& d, const fs::path& dir) { return io_result(d.sync_folder(dir)); }

// ---- folder flushes of rebuilt files, gathered per thread ----
thread_local int t_batch_depth = 0;
// Each folder with the disk it was written through.
using PendingFolder = std::pair<Disk*, fs::path>;
// Allocated on the first deferred folder of a batch and freed by flush_pending_folders; it stays
// null outside a batch.
thread_local std::vector<PendingFolder>* t_pending_folders = nullptr;

void flush_pending_folders() {
  // The list is detached before the loop, so the next batch on this thread starts from an empty
  // list.
  std::vector<PendingFolder>* pending = t_pending_folders;
  t_pending_folders = nullptr;
  if (!pending) return;
  for (const auto& [d, dir] : *pending) {
    // Failures only warn, because every deferred folder belongs to a Rebuilt file that a later
    // command writes again.
    if (auto s = sync_folder(*d, dir); !s) {
      log::get("tesselog_lib::storage::store")
          ->warn("[storage] flushing folder {} failed: {}", text::path_to_text(dir), s.error().text());
    }
  }
  delete pending;
}

// Remembers a folder to flush at the end of the batch; without a batch, flushes it now.
void defer_folder_sync(Disk& d, const fs::path& dir) {
  // With no batch open on this thread, the flush happens at once and its result is dropped.
  if (t_batch_depth == 0) {
    (void)sync_folder(d, dir);
    return;
  }
  if (!t_pending_folders) t_pending_folders = new std::vector<PendingFolder>;
  const PendingFolder entry{&d, dir};
  // The linear search keeps one entry per (disk, folder) pair, so three pages written into one
  // folder give one flush when the batch ends.
  if (std::find(t_pending_folders->begin(), t_pending_folders->end(), entry) == t_pending_folders->end()) {
    t_pending_folders->push_back(entry);
  }
}

// ---- dead writers' temporary files, once per folder (the disk remembers which) ----
void clean_folder_once(Disk& d, const fs::path& dir) {
  FileInfo info;
  // The folder is identified by the disk's id with its device and inode, and the disk's record of
  // cleaned folders decides whether this is the first visit in this process.
  if (!d.stat(dir, info) && !d.cleaned_folders().mark(FolderId{d.id(), info.device, info.inode}, dir.native())) return;
  (void)remove_dead_writers_temp_files(d, dir);
}
}  // namespace

// Batches nest through a depth counter, and only the destructor that brings the depth back to zero
// flushes.
FolderSyncBatch::FolderSyncBatch() { ++t_batch_depth; }
FolderSyncBatch::~FolderSyncBatch() {
  if (--t_batch_depth == 0) flush_pending_folders();
}

// Signal 0 only checks for existence: a process of another user fails with EPERM rather than
// ESRCH, so it still counts as alive.
bool process_is_gone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::size_t remove_dead_writers_temp_files(const fs::path& dir) { return remove_dead_writers_temp_files(disk_at(dir), dir); }

// The process's own pid is excluded because its temporary files may belong to writes still in
// progress on other threads.
std::size_t remove_dead_writers_temp_files(Disk& d, const fs::path& dir) {
  const long me = static_cast<long>(::getpid());
  // Only names that temp_file_writer accepts are candidates, so a name like c.md.tmp.<pid> with no
  // counter part is left alone.
  return d.remove_in_folder(dir, [me](std::string_view name) {
    const auto pid = temp_file_writer(name);
    return pid && *pid != me && process_is_gone(*pid);
  });
}

namespace {

// What a write into `folder` answers for a disk's error: a place that leads out of
// its workspace is refused by name.
StorageError write_error(const fs::path& folder, std::error_code ec) {
  if (leads_out(ec)) {
    // The folder is judged through a name inside it, and the refusal names its workspace only when
    // the place belongs to one.
    if (const auto beneath = beneath_of(folder / "x"); beneath && beneath->ws) return write_refusal(*beneath->ws, folder);
  }
  if (not_opened(ec)) return unopened_refusal(folder);
  return StorageError::io(ec);
}

// A bare file name has no parent, so it is placed in the working folder ".".
fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

}  // namespace

StorageResult<void> check_workspace_write(const fs::path& folder) {
  const auto beneath = beneath_of(folder / "x");
  // A place under no workspace needs no lock; a workspace place with no opened workspace is
  // refused, and a failed lock is reported as Io.
  if (!beneath) return {};
  if (!beneath->ws) return std::unexpected(unopened_refusal(folder));
  if (auto failure = beneath->ws->lock_failure()) return std::unexpected(StorageError::io(*failure));
  return {};
}

StorageResult<void> make_folders(const fs::path& dir) { return make_folders(disk_at(dir), dir); }

StorageResult<void> make_folders(Disk& d, const fs::path& dir) {
  if (auto allowed = check_workspace_write(dir); !allowed) return allowed;
  if (const auto ec = d.make_folders(dir)) return std::unexpected(write_error(dir, ec));
  return {};
}

StorageResult<std::unique_ptr<WritableFile>> open_for_append(const fs::path& path) {
  return open_for_append(disk_at(path), path);
}

StorageResult<std::unique_ptr<WritableFile>> open_for_append(Disk& d, const fs::path& path) {
  const fs::path dir = folder_of(path);
  if (auto allowed = check_workspace_write(dir); !allowed) return std::unexpected(allowed.error());
  auto file = d.open_for_append(path);
  if (!file) return std::unexpected(write_error(dir, file.error()));
  return std::move(*file);
}

StorageResult<bool> remove_file(const fs::path& path) {
  const fs::path dir = folder_of(path);
  if (auto allowed = check_workspace_write(dir); !allowed) return std::unexpected(allowed.error());
  auto folder = disk_at(dir).open_folder(dir, false);
  if (!folder) {
    // A missing folder, like a missing file, answers false instead of an error, so removing
    // something already gone succeeds.
    if (folder.error() == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(write_error(dir, folder.error()));
  }
  if (const auto ec = (*folder)->unlink(path.filename().native())) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(StorageError::io(ec));
  }
  // The folder is flushed after the unlink so that the removal survives a power cut.
  if (const auto ec = (*folder)->sync()) return std::unexpected(StorageError::io(ec));
  return true;
}

StorageResult<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileMode mode,
                                      Durability durability) {
  return write_file_atomic(disk_at(path), path, bytes, mode, durability);
}

StorageResult<void> write_file_atomic(Disk& d, const fs::path& path, std::string_view bytes, FileMode mode,
                                      Durability durability) {
  return write_file_atomic_from(
      d, path,
      [bytes](const ByteSink& sink) -> std::optional<std::string> {
        sink(bytes);
        return std::nullopt;
      },
      mode, durability);
}

StorageResult<void> write_file_atomic_from(const fs::path& path, const ByteProducer& produce, FileMode mode,
                                           Durability durability) {
  return write_file_atomic_from(disk_at(path), path, produce, mode, durability);
}

StorageResult<void> write_file_atomic_from(Disk& d, const fs::path& path, const ByteProducer& produce, FileMode mode,
                                           Durability durability) {
  const fs::path dir = folder_of(path);
  if (auto allowed = check_workspace_write(dir); !allowed) return allowed;
  // Every step below is taken in the folder opened here, so a folder swapped for a
  // link meanwhile cannot lead the file elsewhere.
  auto opened = d.open_folder(dir, true);
  if (!opened) return std::unexpected(write_error(dir, opened.error()));
  Folder& folder = **opened;
  // Runs before the temporary file is created, so a stale name from a dead writer is cleared ahead
  // of this write.
  clean_folder_once(d, dir);
  const bool data = durability == Durability::Data;
  const std::string name = path.filename().native();
  const std::string temp = temp_name_for(name);
  auto created = folder.create_new(temp, mode);
  if (!created) return std::unexpected(StorageError::io(created.error()));
  std::unique_ptr<WritableFile> file = std::move(*created);
  // Closes the file before unlinking the temporary name, so every failure after creation leaves
  // only the target's former content.
  auto cleanup = [&](std::error_code ec) -> StorageResult<void> {
    file.reset();
    (void)folder.unlink(temp);
    return std::unexpected(StorageError::io(ec));
  };
  std::error_code appended;
  // The sink keeps the first append error and refuses every later piece; the producer is expected
  // to stop once it answers false.
  const auto refused = produce([&](std::string_view piece) {
    if (!appended) appended = file->append(piece);
    return !appended;
  });
  // The producer's refusal is checked before the append error, so a producer that refuses after a
  // failed write reports Serialize, not Io.
  if (refused) {
    file.reset();
    (void)folder.unlink(temp);
    return std::unexpected(StorageError::serialize(*refused));
  }
  if (appended) return cleanup(appended);
  // Flushed before the rename so that a crash never publishes an empty file.
  if (data) {
    if (const auto ec = file->sync()) return cleanup(ec);
  }
  if (const auto ec = file->close()) return cleanup(ec);
  file.reset();
  // The third argument true lets the rename replace the target; set_aside passes false and gets
  // file_exists back when the name is taken.
  if (const auto ec = folder.rename(temp, name, true)) return cleanup(ec);
  if (!data) {
    defer_folder_sync(d, dir);
    return {};
  }
  // At this point the target already holds the new content, so a failed folder flush answers an
  // error without restoring the old bytes.
  return io_result(folder.sync());
}

StorageResult<std::optional<std::string>> read_file_if_exists(const fs::path& path) { return disk_at(path).read(path); }
StorageResult<std::optional<std::string>> read_file_if_exists(Disk& d, const fs::path& path) { return d.read(path); }
StorageResult<bool> read_file_into(const fs::path& path, std::string& out) { return disk_at(path).read_into(path, out); }

StorageResult<std::optional<std::string>> read_text_if_exists(const fs::path& path) {
  return read_text_if_exists(disk_at(path), path);
}

StorageResult<std::optional<std::string>> read_text_if_exists(Disk& d, const fs::path& path) {
  auto data = d.read(path);
  // An error, or an absent file, passes through unchanged; only bytes that were actually read are
  // checked.
  if (!data || !data->has_value()) return data;
  // The check accepts a leading byte-order mark, which stays in the returned text.
  if (auto fault = text::utf8_fault(**data)) {
    return std::unexpected(StorageError::corrupt(path, "非 UTF-8 文本: " + *fault));
  }
  return data;
}

StorageResult<fs::path> set_aside(const fs::path& path, std::string_view tag) {
  return set_aside(disk_at(path), path, tag);
}

StorageResult<fs::path> set_aside(Disk& d, const fs::path& path, std::string_view tag) {
  const fs::path dir = folder_of(path);
  if (auto allowed = check_workspace_write(dir); !allowed) return std::unexpected(allowed.error());
  auto opened = d.open_folder(dir, false);
  if (!opened) return std::unexpected(write_error(dir, opened.error()));
  // For example, metrics.json with tag "bad" at 1700000000 becomes metrics.json.bad-1700000000,
  // and a second set-aside in that same second becomes metrics.json.bad-1700000000.2.
  const std::string stem =
      path.filename().native() + "." + std::string(tag) + "-" + std::to_string(clock::unix_secs(clock::now()));
  // Never over an earlier copy: one set aside in the same second gets the next number.
  std::string target = stem;
  for (int n = 2;; ++n) {
    const auto ec = (*opened)->rename(path.filename().native(), target, false);
    if (!ec) break;
    // Any error other than a taken name ends the loop, including a missing source; so does a run
    // past 10,000 numbers.
    if (ec != std::errc::file_exists || n > 10'000) return std::unexpected(StorageError::io(ec));
    target = stem + "." + std::to_string(n);
  }
  (void)(*opened)->sync();
  return dir / target;
}

StorageResult<std::optional<fs::path>> clear_place_for_file(const fs::path& path) {
  FileInfo st;
  // A failed stat, whether the path is missing or cannot be inspected, is treated as nothing in
  // the way.
  if (disk_at(path).stat(path, st, false)) return std::nullopt;  // nothing there (or nothing to be seen)
  if (st.kind == EntryKind::File || st.kind == EntryKind::Link) return std::nullopt;
  auto moved = set_aside(path, "not-a-file");
  if (!moved) return std::unexpected(moved.error());
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] {} stood where a file belongs ({}); moved aside to {}", text::path_to_text(path),
             kind_text(st.kind), text::path_to_text(*moved));
  return *moved;
}

std::optional<long> temp_file_writer(std::string_view name) {
  // "{name}.tmp.{pid}.{n}": the last two dot-separated parts are numbers.
  auto digits = [](std::string_view s) {
    // The limit of 19 digits keeps each part within the range that the digit loop below can
    // accept.
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos || !digits(name.substr(last_dot + 1))) return std::nullopt;
  const std::string_view head = name.substr(0, last_dot);
  const auto pid_dot = head.rfind('.');
  if (pid_dot == std::string_view::npos || !digits(head.substr(pid_dot + 1))) return std::nullopt;
  // The part before the pid must end in ".tmp" and be longer than it, so ".tmp.5.1" (pid_dot 4)
  // has no target name and is refused.
  if (!head.substr(0, pid_dot).ends_with(".tmp") || pid_dot <= 4) return std::nullopt;
  long pid = 0;
  for (char c : head.substr(pid_dot + 1)) {
    // The check runs before each multiply, so even 19 digits cannot overflow a long.
    if (pid > 100'000'000) return std::nullopt;  // no such process id
    pid = pid * 10 + (c - '0');
  }
  // A pid of 0 means the process group for kill, so it is never taken as a writer.
  if (pid <= 0) return std::nullopt;
  return pid;
}

Status ensure_system_dirs(const fs::path& root) {
  const fs::path sys = system_dir(root);
  // The loop stops at the first folder that fails, so the folders after it are not attempted.
  for (const fs::path& dir : {sys, sys / "goals", sys / "topics", sys / "stats"}) {
    if (const auto ec = disk_at(dir).make_folders(dir)) {
      // A place leading out of its workspace, or an unopened workspace, is reported as the same
      // refusal a write would give; any other error gets the creation prefix.
      if (leads_out(ec) || not_opened(ec)) {
        const StorageError refusal = write_error(dir, ec);
        return fail(refusal.code(), refusal.detail);
      }
      return fail(error_kind(ec), "创建 .system 目录失败: " + ec.message());
    }
  }
  return {};
}

Result<fs::path> resolve_workspace_root(std::string_view path_text, Disk& d) {
  const std::string text(path_text);
  // A NUL would end the name handed to the system, so such text is answered as a missing path
  // instead of being cut short.
  if (text::contains_nul(path_text)) return fail(ErrorCode::NotFound, "路径不存在: " + json::excerpt(text));
  const fs::path path(text);
  FileInfo info;
  if (const auto ec = d.stat(path, info)) return fail(error_kind(ec), "路径不存在: " + json::excerpt(text));
  // A folder is returned exactly as given, so a trailing slash stays in the answer.
  if (info.kind == EntryKind::Folder) return path;
  if (info.kind == EntryKind::File) {
    // Only a path with no file name component at all has no parent; a bare name's parent is "".
    if (!path.has_filename()) return fail(ErrorCode::InvalidArgument, "无法定位工作区根目录");
    return path.parent_path();
  }
  // Anything that is neither a folder nor a regular file (a device such as /dev/null, a pipe) is
  // refused.
  return fail(ErrorCode::InvalidArgument, "不是文件也不是目录: " + json::excerpt(text));
}

Result<OpenedRoot> open_workspace_root(std::string_view path_text, Disk& d, std::shared_ptr<FileMarks> marks) {
  auto root = resolve_workspace_root(path_text, d);
  if (!root) return fail(root.error());
  // Inside a command that opened it already (a step that takes the root as text),
  // the folder it holds; never opened again by its path.
  if (auto held = workspace_in_scope(*root)) return OpenedRoot{std::move(*root), WorkspaceScope(std::move(held))};
  // A command starts here: the root is opened once, and every place of the
  // workspace is reached from that handle until the command ends.
  auto opened = OpenedWorkspace::open(*root, d, std::move(marks));
  // The failure keeps the opening error's code but reports it with the caller's original text.
  if (!opened) return fail(opened.error().code(), "路径不存在: " + json::excerpt(std::string(path_text)));
  WorkspaceScope scope(*opened);
  return OpenedRoot{std::move(*root), std::move(scope)};
}

// Both readings come from clock::now(), so a fixed clock in tests fixes them too.
std::uint64_t now_millis() { return clock::unix_millis(clock::now()); }
std::string now_secs_string() { return std::to_string(clock::unix_secs(clock::now())); }

}  // namespace tesselog::storage
