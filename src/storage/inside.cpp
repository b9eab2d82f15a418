#include "storage/inside.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "storage/disk.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWriteRefused = "拒绝写入工作区之外: ";
constexpr std::string_view kReadRefused = "拒绝读取指向工作区之外的链接: ";
constexpr std::string_view kNotOpened = "工作区未打开，拒绝访问: ";

// The opened workspaces in scope on this thread, the latest last. A scope that goes
// after the thread's own objects (a static one, at exit) finds the list gone.
thread_local bool t_scope_gone = false;
struct ThreadScope {
  std::vector<std::shared_ptr<const OpenedWorkspace>> held;
  ~ThreadScope() { t_scope_gone = true; }
};
thread_local ThreadScope t_thread_scope;
// The disk of the context running a command on this thread (DiskScope), if any.
thread_local Disk* t_context_disk = nullptr;

// Whether an absolute path is already in its normal form (no empty, "." or ".."
// component but for a trailing separator): normalising it would change nothing.
bool plainly_normal(std::string_view s) {
  if (s.empty() || s[0] != '/') return false;
  for (std::size_t i = 1; i < s.size();) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view part = s.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = j + 1;
  }
  return true;
}

std::string absolute_spelling(const fs::path& path) {
  if (plainly_normal(path.native())) {
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  std::error_code ec;
  fs::path p = path.is_absolute() ? path : fs::absolute(path.empty() ? fs::path(".") : path, ec);
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool all_digits(std::string_view s, std::size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `rel` (a path below a root) starts in one of a workspace's own places.
bool in_own_place(std::string_view rel) {
  const std::string_view first = rel.substr(0, rel.find('/'));
  return first == kSystemDir || first == "summary" || all_digits(first, 4);
}

// The path below `spelt` when `p` lies in its own places.
std::optional<std::string_view> own_place_below(const std::string& spelt, std::string_view p) {
  const std::size_t cut = spelt == "/" ? 1 : spelt.size() + 1;
  if (p.size() <= cut || !p.starts_with(spelt) || (spelt != "/" && p[spelt.size()] != '/')) return std::nullopt;
  const std::string_view rel = p.substr(cut);
  if (!in_own_place(rel)) return std::nullopt;
  return rel;
}

// Where a descriptor's file is now, as the kernel names it.
std::string fd_location(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// Where `rel` below the workspace leads, seen from the workspace's own handle: each
// step opened from the one before (links followed, as the failed open would have),
// the part that does not exist kept as spelt. Never by the root's path, which may
// lead elsewhere by now.
fs::path leads_to(const OpenedWorkspace& ws, std::string_view rel) {
  if (!ws.handle()) return ws.disk().real_path(fs::path(ws.spelt()) / std::string(rel), false);
  int at = ::fcntl(ws.handle()->fd(), F_DUPFD_CLOEXEC, 0);
  if (at < 0) return {};
  std::vector<std::string> parts;
  for (const auto& part : fs::path(std::string(rel))) {
    if (!part.empty() && part != "." && part != "/") parts.push_back(part.native());
  }
  std::size_t i = 0;
  for (; i < parts.size(); ++i) {
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_CLOEXEC);
    if (next < 0) break;
    ::close(at);
    at = next;
  }
  fs::path out = fd_location(at);
  ::close(at);
  if (out.empty()) return {};
  for (; i < parts.size(); ++i) out /= parts[i];
  return out;
}

}  // namespace

StorageResult<std::shared_ptr<const OpenedWorkspace>> OpenedWorkspace::open(const fs::path& root, Disk& d,
                                                                          std::shared_ptr<FileMarks> marks) {
  std::shared_ptr<OpenedWorkspace> ws(new OpenedWorkspace());
  ws->root_ = root;
  ws->marks_ = std::move(marks);
  ws->spelt_ = absolute_spelling(root);
  ws->disk_ = &d;
  ws->disk_id_ = d.id();
  ws->disk_alive_ = d.alive();
  const auto refused = [&](std::error_code ec) {
    StorageError e = StorageError::io("无法打开工作区 " + text::path_to_text(root) + ": " + ec.message(), ec);
    e.path = text::path_to_text(root);
    return std::unexpected(e);
  };
  if (d.root_handles()) {
    ws->handle_ = RootHandle::open(ws->spelt_);
    if (!ws->handle_) return refused(std::error_code(errno ? errno : ENOENT, std::generic_category()));
    ws->device_ = ws->handle_->device();
    ws->inode_ = ws->handle_->inode();
    return std::shared_ptr<const OpenedWorkspace>(std::move(ws));
  }
  FileInfo info;
  if (const auto ec = d.stat(root, info)) return refused(ec);
  if (info.kind != EntryKind::Folder) return refused(std::make_error_code(std::errc::not_a_directory));
  ws->device_ = info.device;
  ws->inode_ = info.inode;
  return std::shared_ptr<const OpenedWorkspace>(std::move(ws));
}

std::shared_ptr<const OpenedWorkspace> OpenedWorkspace::unopened(const fs::path& root, Disk& d, std::string reason) {
  std::shared_ptr<OpenedWorkspace> ws(new OpenedWorkspace());
  ws->root_ = root;
  ws->spelt_ = absolute_spelling(root);
  ws->disk_ = &d;
  ws->disk_id_ = d.id();
  ws->disk_alive_ = d.alive();
  ws->unopened_ = true;
  ws->lock_failure_ = std::move(reason);
  return ws;
}

bool OpenedWorkspace::gone() const {
  if (unopened_) return true;
  if (handle_) return handle_->removed();
  // A kept value may outlive the disk it was opened on, which is then never reached.
  const auto alive = disk_alive_.lock();
  if (!alive) return true;
  FileInfo info;
  return disk_->stat(root_, info) || info.kind != EntryKind::Folder || info.device != device_ || info.inode != inode_;
}

std::optional<std::string> OpenedWorkspace::lock_failure() const {
  std::lock_guard l(mutex_);
  return lock_failure_;
}

void OpenedWorkspace::set_lock_failure(std::optional<std::string> reason) const {
  std::lock_guard l(mutex_);
  lock_failure_ = std::move(reason);
}

WorkspaceScope::WorkspaceScope(std::shared_ptr<const OpenedWorkspace> ws)
    : ws_(std::move(ws)), thread_(std::this_thread::get_id()) {
  if (!ws_ || t_scope_gone) return;
  t_thread_scope.held.push_back(ws_);
  installed_ = true;
}

WorkspaceScope::WorkspaceScope(WorkspaceScope&& other) noexcept
    : ws_(std::move(other.ws_)), thread_(other.thread_), installed_(std::exchange(other.installed_, false)) {}

WorkspaceScope& WorkspaceScope::operator=(WorkspaceScope&& other) noexcept {
  if (this == &other) return *this;
  leave();
  ws_ = std::move(other.ws_);
  thread_ = other.thread_;
  installed_ = std::exchange(other.installed_, false);
  return *this;
}

WorkspaceScope::~WorkspaceScope() { leave(); }

void WorkspaceScope::leave() {
  if (!installed_ || t_scope_gone) return;
  installed_ = false;
  if (thread_ != std::this_thread::get_id()) {
    // Another thread's scope cannot be touched from here; its entry stays until
    // that thread ends.
    log::get("tesselog_lib::storage::store")->error("[storage] a workspace scope left on another thread");
    return;
  }
  auto& held = t_thread_scope.held;
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (*it == ws_) {
      held.erase(std::next(it).base());
      break;
    }
  }
}

std::shared_ptr<const OpenedWorkspace> workspace_in_scope(const fs::path& root) {
  if (t_scope_gone || t_thread_scope.held.empty()) return nullptr;
  const auto& held = t_thread_scope.held;
  const std::string spelt = absolute_spelling(root);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if ((*it)->spelt() == spelt) return *it;
  }
  return nullptr;
}

std::vector<std::shared_ptr<const OpenedWorkspace>> workspaces_in_scope() {
  if (t_scope_gone) return {};
  return t_thread_scope.held;
}

bool in_scope(const OpenedWorkspace& ws) {
  if (t_scope_gone) return false;
  for (const auto& x : t_thread_scope.held) {
    if (x.get() == &ws) return true;
  }
  return false;
}

Disk& disk_at(const fs::path& path) {
  if (!t_scope_gone && !t_thread_scope.held.empty()) {
    const std::string p = absolute_spelling(path);
    const OpenedWorkspace* best = nullptr;
    const auto& held = t_thread_scope.held;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      const std::string& root = (*it)->spelt();
      const bool holds = p.starts_with(root) && (p.size() == root.size() || root == "/" || p[root.size()] == '/');
      if (holds && (!best || root.size() > best->spelt().size())) best = it->get();
    }
    if (best) return best->disk();
  }
  return t_context_disk ? *t_context_disk : real_disk();
}

DiskScope::DiskScope(Disk& d) : previous_(t_context_disk) { t_context_disk = &d; }
DiskScope::~DiskScope() { t_context_disk = previous_; }

std::optional<Beneath> beneath_of(const fs::path& path) {
  if (t_scope_gone || t_thread_scope.held.empty()) return std::nullopt;
  const std::string p = absolute_spelling(path);
  const OpenedWorkspace* best = nullptr;
  std::string_view rel;
  const auto& held = t_thread_scope.held;
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    const auto below = own_place_below((*it)->spelt(), p);
    if (below && (!best || (*it)->spelt().size() > best->spelt().size())) {
      best = it->get();
      rel = *below;
    }
  }
  if (best) return Beneath{best, std::string(rel)};
  return std::nullopt;
}

bool leads_out(const std::error_code& ec) { return ec.value() == EXDEV && ec.category() == std::generic_category(); }
bool not_opened(const std::error_code& ec) {
  return ec.value() == EBADFD && ec.category() == std::generic_category();
}

StorageError write_refusal(const OpenedWorkspace& ws, const fs::path& folder) {
  const std::string p = absolute_spelling(folder);
  fs::path rel = fs::path(p).lexically_relative(ws.spelt());
  // Where the open that refused was led, as it saw it: a second look could find
  // the folder swapped back (and name the workspace's own), or stop at a link
  // whose target is not there (and name the link).
  fs::path where;
  if (const auto seen = ws.handle() ? last_led_out(*ws.handle()) : std::nullopt) {
    const std::string& r = rel.native();
    if (r == seen->link) {
      where = seen->target;
    } else if (r.starts_with(seen->link + "/")) {
      where = seen->target / r.substr(seen->link.size() + 1);
    } else if (seen->link.starts_with(r + "/")) {
      // The link lies below the folder: it is what leads out.
      rel = seen->link;
      where = seen->target;
    }
  }
  if (where.empty()) where = leads_to(ws, rel.native());
  return StorageError::io(std::string(kWriteRefused) + text::path_to_text(rel) + " 指向 " + text::path_to_text(where),
                          std::make_error_code(std::errc::cross_device_link));
}

StorageError read_refusal(const OpenedWorkspace& ws, const fs::path& file) {
  const fs::path rel = fs::path(absolute_spelling(file)).lexically_relative(ws.spelt());
  StorageError e =
      StorageError::io(std::string(kReadRefused) + text::path_to_text(rel), std::make_error_code(std::errc::cross_device_link));
  e.path = text::path_to_text(file);
  return e;
}

StorageError unopened_refusal(const fs::path& path) {
  StorageError e = StorageError::io(std::string(kNotOpened) + text::path_to_text(path),
                                    std::error_code(EBADFD, std::generic_category()));
  e.path = text::path_to_text(path);
  return e;
}

StorageResult<void> check_written_folder(const OpenedWorkspace& ws, const fs::path& folder) {
  FileInfo info;
  if (leads_out(ws.disk().stat(folder, info, true))) return std::unexpected(write_refusal(ws, folder));
  return {};
}

bool folder_readable(const fs::path&, const fs::path& folder) {
  FileInfo info;
  const auto ec = disk_at(folder).stat(folder, info, true);
  return !leads_out(ec) && !not_opened(ec);
}

}  // namespace tesselog::storage
