/*
 * Simulates a filesystem in memory for the storage layer: files, folders and symbolic links live
 * in maps keyed by normalised absolute paths, all guarded by one mutex, while a thread-local id
 * lets threads act as separate processes. Each operation first turns its path into a place through
 * `where` (links followed, paths beneath an opened workspace held inside its real root), then
 * reads or edits the maps. Files are shared inodes whose `flushed` copy, with the `durable_` map,
 * models what survives `crash`: bytes once synced, directory entries once their folder is synced.
 * Workspace locks record a holder process, a pid mark and a waiter count, and `note_change`
 * records changes made under a watched root without its lock.
 */
#include "storage/memory_disk.h"

#include <cerrno>
#include <deque>

#include "storage/inside.h"

#include "util/text.h"

namespace tesselog::storage {

namespace {

// The simulated process id of this thread: 0 until an AsProcess sets another. It is recorded as
// the holder of workspace locks and compared in note_change.
thread_local int t_process = 0;

std::error_code err(std::errc e) { return std::make_error_code(e); }

// True when `path` lies strictly inside `dir`, comparing text with a separator at the boundary:
// below("/ab", "/a") is false because the character after "/a" is 'b', while below("/a/b", "/a")
// is true. Under "/" every path but "/" itself counts.
bool below(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (d == "/") return p.size() > 1;
  return p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/';
}

}  // namespace

// A handle on a shared inode: writes land in `data` at once, and only `sync` copies them to
// `flushed`, the part a crash keeps.
class MemoryFile final : public WritableFile {
 public:
  // `appended`: the published file this adds to (a log), whose every append is a change.
  MemoryFile(MemoryDisk& disk, std::shared_ptr<MemoryDisk::Inode> inode, fs::path appended = {})
      : disk_(disk), inode_(std::move(inode)), appended_(std::move(appended)) {}
  // Only append handles (`appended_` set) report each write as a change; a handle from create_new
  // was already reported when its file was made.
  std::error_code append(std::string_view bytes) override {
    std::lock_guard g(disk_.mutex_);
    if (!appended_.empty()) disk_.note_change(appended_);
    inode_->data.append(bytes);
    return {};
  }
  std::error_code sync() override {
    std::lock_guard g(disk_.mutex_);
    inode_->flushed = inode_->data;
    return {};
  }
  std::error_code close() override { return {}; }

 private:
  MemoryDisk& disk_;
  std::shared_ptr<MemoryDisk::Inode> inode_;
  fs::path appended_;
};

class MemoryLock final : public HeldLock {
 public:
  MemoryLock(MemoryDisk& disk, fs::path root, int process) : disk_(disk), root_(std::move(root)), process_(process) {}
  // Releases only if this process still holds the lock, since stop_process or crash may have
  // cleared it and another process may have taken it since. Clearing the mark means a clean
  // release leaves no pid behind. Waiters are woken after the mutex is let go.
  ~MemoryLock() override {
    {
      std::lock_guard g(disk_.mutex_);
      auto& lock = disk_.locks_[root_];
      if (lock.holder == process_) {
        lock.mark.clear();
        lock.holder = -1;
      }
    }
    disk_.changed_.notify_all();
  }
  // An empty mark means no holder left its pid; otherwise the stored text is read as a number.
  std::optional<long> mark() override {
    std::lock_guard g(disk_.mutex_);
    const std::string& m = disk_.locks_[root_].mark;
    if (m.empty()) return std::nullopt;
    return std::stol(m);
  }
  void set_mark(long pid) override {
    std::lock_guard g(disk_.mutex_);
    disk_.locks_[root_].mark = std::to_string(pid);
  }

 private:
  MemoryDisk& disk_;
  fs::path root_;
  int process_;
};

// The root folder always exists, so upward walks end at a known folder.
MemoryDisk::MemoryDisk() { folders_.insert("/"); }

// Saves the thread's previous id so nested AsProcess scopes restore each other in reverse order.
MemoryDisk::AsProcess::AsProcess(int id) : previous_(t_process) { t_process = id; }
MemoryDisk::AsProcess::~AsProcess() { t_process = previous_; }

// Normalises text only, without following links: "/w/./" becomes "/w/" and then "/w", and an empty
// path stands for the current folder. Trailing separators are dropped except for "/" itself.
fs::path MemoryDisk::key(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path.empty() ? fs::path(".") : path, ec).lexically_normal();
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// ENOTDIR when any ancestor is a file, checked first, so "/f/x/y" under a file "/f" reports that
// rather than a missing folder; ENOENT when the direct parent is no folder.
std::error_code MemoryDisk::parent_check(const fs::path& path) const {
  for (fs::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (files_.contains(dir)) return err(std::errc::not_a_directory);
    if (dir == dir.parent_path()) break;
  }
  if (!folders_.contains(path.parent_path())) return err(std::errc::no_such_file_or_directory);
  return {};
}

// Walks from "/" one name at a time, expanding each link by pushing its target's names in front of
// the rest; an absolute target restarts at "/", a relative one continues from the link's folder.
// The last name is followed only with `follow`. Example: with "/a/l" -> "/b", "/a/l/x" gives /a,
// then /a/l expands to /b, then /b/x. After 40 expansions it fails with ELOOP; ".." climbs from
// the resolved place.
std::expected<fs::path, std::error_code> MemoryDisk::resolve(const fs::path& p, bool follow) const {
  // With no links there is nothing to expand, so the path comes back as given.
  if (links_.empty()) return p;
  std::deque<std::string> todo;
  for (const auto& part : p.relative_path()) todo.push_back(part.native());
  fs::path at = "/";
  int hops = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / name;
    const auto link = links_.find(next);
    if (link != links_.end() && (follow || !todo.empty())) {
      if (++hops > 40) return std::unexpected(err(std::errc::too_many_symbolic_link_levels));
      const fs::path& target = link->second;
      if (target.is_absolute()) at = "/";
      std::vector<std::string> parts;
      for (const auto& part : target.relative_path()) parts.push_back(part.native());
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    at = next;
  }
  return at;
}

// Besides resolving, a path spelt beneath a workspace must end at or inside that workspace's root
// as resolved now: a workspace not opened answers EBADFD, and a path leading out answers EXDEV,
// which read passes to leads_out to pick its refusal.
std::expected<fs::path, std::error_code> MemoryDisk::where(const fs::path& path, bool follow) const {
  const fs::path p = key(path);
  auto resolved = resolve(p, follow);
  if (!resolved) return resolved;
  if (const auto beneath = beneath_of(p)) {
    if (!beneath->ws || !beneath->ws->opened()) return std::unexpected(std::error_code(EBADFD, std::generic_category()));
    const auto real_root = resolve(key(beneath->ws->spelt()), true);
    if (!real_root || (*resolved != *real_root && !below(*resolved, *real_root))) {
      return std::unexpected(err(std::errc::cross_device_link));
    }
  }
  return resolved;
}

// Follows links in the folder only, so the last name is acted on itself: unlinking or replacing a
// link touches the link, not its target.
std::expected<fs::path, std::error_code> MemoryDisk::where_in_folder(const fs::path& path) const {
  const fs::path p = key(path);
  auto folder = where(p.parent_path(), true);
  if (!folder) return folder;
  return *folder / p.filename();
}

void MemoryDisk::put_link(const fs::path& at, const fs::path& target) {
  const fs::path p = key(at);
  plant_folders(p.parent_path());
  std::lock_guard g(mutex_);
  links_[p] = target;
}

// Runs with mutex_ held. A change is recorded once for each watched root containing it whose lock
// is free or held by another simulated process than the current one.
void MemoryDisk::note_change(const fs::path& path) {
  for (const auto& root : watched_) {
    if (!below(path, root)) continue;
    const auto it = locks_.find(root);
    if (it == locks_.end() || it->second.holder != t_process) unlocked_changes_.push_back(path);
  }
}

// Models losing power: the file table falls back to the entries recorded by the last folder syncs
// or put, each file keeps only its synced bytes (empty if never synced), and every lock is reset
// with its mark and waiters. Inodes are shared with the live table, so their data is cut in place.
void MemoryDisk::crash() {
  {
    std::lock_guard g(mutex_);
    files_ = durable_;
    for (auto& [path, inode] : files_) inode->data = inode->flushed.value_or("");
    for (auto& [root, lock] : locks_) lock = Lock{};
  }
  changed_.notify_all();
}

// Models a killed process: its locks become free but keep their pid marks, so the next take finds
// a gone holder's pid.
void MemoryDisk::stop_process(int id) {
  {
    std::lock_guard g(mutex_);
    for (auto& [root, lock] : locks_) {
      if (lock.holder == id) lock.holder = -1;
    }
  }
  changed_.notify_all();
}

// Copies current contents, unsynced bytes included, of files strictly below `under`, by their
// stored paths.
std::map<fs::path, std::string> MemoryDisk::files(const fs::path& under) {
  const fs::path at = key(under);
  std::lock_guard g(mutex_);
  std::map<fs::path, std::string> out;
  for (const auto& [path, inode] : files_) {
    if (below(path, at)) out[path] = inode->data;
  }
  return out;
}

// Takes mutex_ itself, so callers run it before their own guard. Adds missing folders upward from
// the resolved place and stops quietly at a file; no workspace check applies.
void MemoryDisk::plant_folders(const fs::path& dir) {
  std::lock_guard g(mutex_);
  const auto resolved = resolve(key(dir), true);
  if (!resolved) return;
  for (fs::path at = *resolved; !folders_.contains(at); at = at.parent_path()) {
    if (files_.contains(at)) return;
    folders_.insert(at);
    if (at == at.parent_path()) break;
  }
}

// Seeds a file as already synced and durable, so it survives crash; it records no change and skips
// the workspace check.
void MemoryDisk::put(const fs::path& path, std::string bytes) {
  const fs::path p = key(path);
  plant_folders(p.parent_path());
  std::lock_guard g(mutex_);
  auto inode = std::make_shared<Inode>();
  inode->id = next_id_++;
  inode->changed = clock_++;
  inode->data = std::move(bytes);
  inode->flushed = inode->data;
  files_[p] = inode;
  durable_[p] = inode;
}

void MemoryDisk::watch_locks(const fs::path& root) {
  std::lock_guard g(mutex_);
  watched_.insert(key(root));
}

std::vector<fs::path> MemoryDisk::changes_without_lock() {
  std::lock_guard g(mutex_);
  return unlocked_changes_;
}

// Blocks until at least `n` takers wait on the lock of `root`; lock_workspace_file notifies each
// time one starts waiting.
void MemoryDisk::wait_for_waiters(const fs::path& root, std::size_t n) {
  const fs::path r = key(root);
  std::unique_lock l(mutex_);
  changed_.wait(l, [&] { return locks_[r].waiting >= n; });
}

// A link is reported as such only when not followed (the last name with `follow` unset). Folders
// get an inode from a hash of their path and mode 0777; files give their inode id and one logical
// clock value for both times.
std::error_code MemoryDisk::stat(const fs::path& path, FileInfo& out, bool follow) {
  std::lock_guard g(mutex_);
  const auto where_to = where(path, follow);
  if (!where_to) return where_to.error();
  const fs::path& p = *where_to;
  if (links_.contains(p)) {
    out = FileInfo{};
    out.kind = EntryKind::Link;
    return {};
  }
  if (folders_.contains(p)) {
    out = FileInfo{};
    out.kind = EntryKind::Folder;
    out.inode = std::hash<std::string>{}(p.native());
    out.mode = 0777;
    return {};
  }
  if (const auto it = files_.find(p); it != files_.end()) {
    out = FileInfo{};
    out.kind = EntryKind::File;
    out.size = it->second->data.size();
    out.inode = it->second->id;
    out.change_ns = it->second->changed;
    out.modify_ns = it->second->changed;
    out.mode = it->second->mode;
    return {};
  }
  // A missing entry under a file answers ENOTDIR rather than ENOENT.
  if (const auto bad = parent_check(p); bad == std::errc::not_a_directory) return bad;
  return err(std::errc::no_such_file_or_directory);
}

std::error_code MemoryDisk::list(const fs::path& dir, std::vector<DirEntry>& out) {
  std::lock_guard g(mutex_);
  const auto where_to = where(dir, true);
  if (!where_to) return where_to.error();
  const fs::path& d = *where_to;
  if (!folders_.contains(d)) {
    return files_.contains(d) ? err(std::errc::not_a_directory) : err(std::errc::no_such_file_or_directory);
  }
  // Entries come grouped as folders, then files, then links, each group in path order.
  for (const auto& f : folders_) {
    if (f != d && f.parent_path() == d) out.push_back({f.filename().native(), EntryKind::Folder});
  }
  for (const auto& [path, inode] : files_) {
    if (path.parent_path() == d) out.push_back({path.filename().native(), EntryKind::File});
  }
  for (const auto& [path, target] : links_) {
    if (path.parent_path() == d) out.push_back({path.filename().native(), EntryKind::Link});
  }
  return {};
}

// Resolves links without the workspace check; with `whole` the end must exist. An empty path means
// failure.
fs::path MemoryDisk::real_path(const fs::path& path, bool whole) {
  std::lock_guard g(mutex_);
  const auto p = resolve(key(path), true);
  if (!p) return {};
  if (whole && !folders_.contains(*p) && !files_.contains(*p)) return {};
  return *p;
}

StorageResult<std::optional<std::string>> MemoryDisk::read(const fs::path& path) {
  std::lock_guard g(mutex_);
  const auto where_to = where(path, true);
  // Errors of `where` are sorted: a path leading out of the workspace and an unopened workspace
  // become their refusals, others plain I/O errors.
  if (!where_to) {
    if (leads_out(where_to.error())) return std::unexpected(read_refusal(*beneath_of(key(path))->ws, path));
    if (not_opened(where_to.error())) return std::unexpected(unopened_refusal(path));
    return std::unexpected(StorageError::io(where_to.error()));
  }
  const fs::path& p = *where_to;
  if (folders_.contains(p)) {
    StorageError e = StorageError::io(text::path_to_text(path) + ": " + kind_text(EntryKind::Folder));
    e.path = text::path_to_text(path);
    return std::unexpected(e);
  }
  const auto it = files_.find(p);
  // A missing file is no error but an empty optional, unless an ancestor is a file.
  if (it == files_.end()) {
    if (const auto bad = parent_check(p); bad == std::errc::not_a_directory) {
      return std::unexpected(StorageError::io(bad));
    }
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(it->second->data);
}

// Exclusive creation: any entry at the name, a link included, answers EEXIST. The new file is live
// but not durable until its folder is synced.
std::expected<std::unique_ptr<WritableFile>, std::error_code> MemoryDisk::create_new(const fs::path& path,
                                                                                      FileMode mode) {
  std::lock_guard g(mutex_);
  const auto where_to = where_in_folder(path);
  if (!where_to) return std::unexpected(where_to.error());
  const fs::path& p = *where_to;
  if (auto bad = parent_check(p)) return std::unexpected(bad);
  if (files_.contains(p) || folders_.contains(p) || links_.contains(p)) return std::unexpected(err(std::errc::file_exists));
  note_change(p);
  auto inode = std::make_shared<Inode>();
  inode->id = next_id_++;
  inode->changed = clock_++;
  inode->mode = mode == FileMode::OwnerOnly ? 0600 : 0666;
  files_[p] = inode;
  return std::make_unique<MemoryFile>(*this, inode);
}

std::expected<std::unique_ptr<WritableFile>, std::error_code> MemoryDisk::open_for_append(const fs::path& path) {
  std::lock_guard g(mutex_);
  const auto where_to = where_in_folder(path);
  if (!where_to) return std::unexpected(where_to.error());
  const fs::path& p = *where_to;
  if (auto bad = parent_check(p)) return std::unexpected(bad);
  // A link at the name is refused with ELOOP rather than followed; a missing file is created empty
  // with mode 0644.
  if (links_.contains(p)) return std::unexpected(err(std::errc::too_many_symbolic_link_levels));
  if (folders_.contains(p)) return std::unexpected(err(std::errc::is_a_directory));
  auto& inode = files_[p];
  if (!inode) {
    inode = std::make_shared<Inode>();
    inode->id = next_id_++;
    inode->changed = clock_++;
    inode->mode = 0644;
  }
  return std::make_unique<MemoryFile>(*this, inode, p);
}

// Moves a file's inode (same id) to the new name, replacing any file there; folders cannot be
// moved. Only the destination is reported as a change, and durability of either name waits for
// sync_folder.
std::error_code MemoryDisk::rename(const fs::path& from, const fs::path& to) {
  std::lock_guard g(mutex_);
  const auto where_from = where_in_folder(from);
  if (!where_from) return where_from.error();
  const auto where_to = where_in_folder(to);
  if (!where_to) return where_to.error();
  const fs::path& f = *where_from;
  const fs::path& t = *where_to;
  const auto it = files_.find(f);
  if (it == files_.end()) {
    return folders_.contains(f) ? err(std::errc::operation_not_supported) : err(std::errc::no_such_file_or_directory);
  }
  if (auto bad = parent_check(t)) return bad;
  if (folders_.contains(t)) return err(std::errc::is_a_directory);
  note_change(t);
  auto inode = it->second;
  files_.erase(it);
  inode->changed = clock_++;
  files_[t] = inode;
  return {};
}

std::error_code MemoryDisk::unlink(const fs::path& path) {
  std::lock_guard g(mutex_);
  const auto where_to = where_in_folder(path);
  if (!where_to) return where_to.error();
  const fs::path& p = *where_to;
  // Removing a link records no change.
  if (links_.erase(p)) return {};
  if (folders_.contains(p)) return err(std::errc::is_a_directory);
  if (!files_.contains(p)) return err(std::errc::no_such_file_or_directory);
  note_change(p);
  files_.erase(p);
  return {};
}

// Makes the folder's entries durable as they stand: durable names in it that are gone are dropped,
// and every current file, renamed ones included, is recorded. File bytes still need the file's own
// sync.
std::error_code MemoryDisk::sync_folder(const fs::path& dir) {
  std::lock_guard g(mutex_);
  const auto where_to = where(dir, true);
  if (!where_to) return where_to.error();
  const fs::path& d = *where_to;
  if (!folders_.contains(d)) return err(std::errc::no_such_file_or_directory);
  std::erase_if(durable_, [&](const auto& entry) { return entry.first.parent_path() == d; });
  for (const auto& [path, inode] : files_) {
    if (path.parent_path() == d) durable_[path] = inode;
  }
  return {};
}

std::error_code MemoryDisk::make_folders(const fs::path& dir) {
  std::lock_guard g(mutex_);
  const auto where_to = where(dir, true);
  if (!where_to) return where_to.error();
  const fs::path& d = *where_to;
  std::vector<fs::path> missing;
  // Missing folders are collected first and inserted only when no ancestor is a file, so a failure
  // adds none.
  for (fs::path at = d; !folders_.contains(at); at = at.parent_path()) {
    if (files_.contains(at)) return err(std::errc::not_a_directory);
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  folders_.insert(missing.begin(), missing.end());
  return {};
}

std::error_code MemoryDisk::remove_folder(const fs::path& dir) {
  std::lock_guard g(mutex_);
  const auto where_to = where_in_folder(dir);
  if (!where_to) return where_to.error();
  const fs::path& d = *where_to;
  if (!folders_.contains(d)) return err(std::errc::no_such_file_or_directory);
  // Non-empty means any folder or file below; links are not counted.
  for (const auto& f : folders_) {
    if (below(f, d)) return err(std::errc::directory_not_empty);
  }
  for (const auto& [path, inode] : files_) {
    if (below(path, d)) return err(std::errc::directory_not_empty);
  }
  folders_.erase(d);
  return {};
}

// `which` sees the name of each file directly in the folder; links and folders are skipped, and an
// unresolvable folder removes nothing.
std::size_t MemoryDisk::remove_in_folder(const fs::path& dir, const std::function<bool(std::string_view)>& which) {
  std::lock_guard g(mutex_);
  const auto where_to = where(dir, true);
  if (!where_to) return 0;
  const fs::path& d = *where_to;
  std::size_t removed = 0;
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->first.parent_path() == d && which(it->first.filename().native())) {
      note_change(it->first);
      it = files_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

// Makes `.system` through make_folders, which applies the workspace check, so a `.system` leading
// out gives the write refusal's detail; then takes the lock by root path.
std::expected<std::unique_ptr<HeldLock>, std::string> MemoryDisk::lock_workspace_file(const OpenedWorkspace& ws) {
  const fs::path r = key(ws.root());
  if (!is_folder(r)) {
    return std::unexpected("无法创建写锁 " + text::path_to_text(r / kSystemDir / "write.lock") + ": " +
                           err(std::errc::no_such_file_or_directory).message());
  }
  if (auto made = make_folders(r / kSystemDir)) {
    if (leads_out(made)) return std::unexpected(write_refusal(ws, r / kSystemDir).detail);
    return std::unexpected("无法创建写锁 " + text::path_to_text(r / kSystemDir / "write.lock") + ": " +
                           made.message());
  }
  return lock_workspace_file(ws.root());
}

// Waits while any process holds this root's lock, counting itself as waiting and notifying so
// wait_for_waiters can see it, then records this thread's process as holder. The key is the
// normalised root with links unresolved; the returned MemoryLock releases it.
std::expected<std::unique_ptr<HeldLock>, std::string> MemoryDisk::lock_workspace_file(const fs::path& root) {
  const fs::path r = key(root);
  if (!is_folder(r)) {
    return std::unexpected("无法创建写锁 " + text::path_to_text(r / kSystemDir / "write.lock") + ": " +
                           err(std::errc::no_such_file_or_directory).message());
  }
  plant_folders(r / kSystemDir);
  std::unique_lock l(mutex_);
  auto& lock = locks_[r];
  if (lock.holder >= 0) {
    ++lock.waiting;
    changed_.notify_all();
    changed_.wait(l, [&] { return lock.holder < 0; });
    --lock.waiting;
  }
  lock.holder = t_process;
  return std::make_unique<MemoryLock>(*this, r, t_process);
}

}  // namespace tesselog::storage
