#include "storage/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

namespace tesselog::storage {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_no_openat2{false};
std::atomic<bool> g_force_walk{false};

// How many links one resolution may pass, as the kernel allows.
constexpr int kMaxLinks = 40;

std::string normal_spelling(const fs::path& p) {
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void split_into(std::string_view path, std::deque<std::string>& out, bool front) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  if (front) {
    out.insert(out.begin(), parts.begin(), parts.end());
  } else {
    out.insert(out.end(), parts.begin(), parts.end());
  }
}

// The part of an absolute link target below the root, when it lies there.
std::optional<std::string> below_root(const RootHandle& root, const std::string& target) {
  const std::string t = normal_spelling(fs::path(target));
  for (const std::string* start : {&root.real(), &root.spelt()}) {
    if (start->empty()) continue;
    if (t == *start) return std::string();
    if (*start == "/") return t.substr(1);
    if (t.size() > start->size() && t.starts_with(*start) && t[start->size()] == '/') {
      return t.substr(start->size() + 1);
    }
  }
  return std::nullopt;
}

// The folders passed so far, the root first, and their names; closes what it opened.
class Trail {
 public:
  explicit Trail(int root) : root_(root) {}
  ~Trail() {
    for (int fd : opened_) ::close(fd);
  }
  Trail(const Trail&) = delete;
  Trail& operator=(const Trail&) = delete;
  int current() const { return opened_.empty() ? root_ : opened_.back(); }
  bool at_root() const { return opened_.empty(); }
  void enter(int fd, const std::string& name) {
    opened_.push_back(fd);
    names_.push_back(name);
  }
  void leave() {
    ::close(opened_.back());
    opened_.pop_back();
    names_.pop_back();
  }
  void back_to_root() {
    while (!opened_.empty()) leave();
  }
  // The current folder below the root ("" for the root), and `name` in it.
  std::string below_root(const std::string& name = {}) const {
    std::string out;
    for (const auto& n : names_) out += (out.empty() ? "" : "/") + n;
    if (!name.empty()) out += (out.empty() ? "" : "/") + name;
    return out;
  }

 private:
  int root_;
  std::vector<int> opened_;
  std::vector<std::string> names_;
};

// What the last resolution on this thread that left its root saw (LedOut).
struct LeftRoot {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  LedOut seen;
};
thread_local std::optional<LeftRoot> t_left_root;

// Where a link's target leads, as read: an absolute one as it is, a relative one
// from the folder the link sits in; links past it (all outside the root) followed.
fs::path link_leads_to(const RootHandle& root, const std::string& folder_below_root, const std::string& target) {
  fs::path out = target.starts_with('/')
                     ? fs::path(target)
                     : fs::path(root.real().empty() ? root.spelt() : root.real()) / folder_below_root / target;
  out = out.lexically_normal();
  std::error_code ec;
  fs::path real = fs::weakly_canonical(out, ec);
  return ec || real.empty() ? out : real;
}

// Resolves `rel` from the root one component at a time, opening each without
// following links; a link's target is read and resolved here, from the folder it
// sits in (or from the root, for an absolute target below it), so nothing the
// kernel follows can lead out.
int walk(const RootHandle& root, std::string_view rel, int flags, unsigned mode) {
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  std::deque<std::string> todo;
  split_into(rel, todo, false);
  Trail trail(root.fd());
  int links = 0;
  // The last link met: where it sits below the root, the folder it sits in, and its
  // target as read. A resolution refused for leaving the root names it.
  std::string link_at, link_folder, link_target;
  const auto led_out = [&]() -> int {
    if (!link_at.empty()) {
      t_left_root =
          LeftRoot{root.device(), root.inode(), LedOut{link_at, link_leads_to(root, link_folder, link_target)}};
    }
    return -EXDEV;
  };
  const auto take_link = [&](int dir, const std::string& name) -> int {
    if (++links > kMaxLinks) return -ELOOP;
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return -errno;
    if (static_cast<std::size_t>(n) >= target.size()) return -ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(n));
    link_at = trail.below_root(name);
    link_folder = trail.below_root();
    link_target = target;
    if (target.starts_with('/')) {
      const auto inside = below_root(root, target);
      if (!inside) return led_out();
      trail.back_to_root();
      split_into(*inside, todo, true);
    } else {
      split_into(target, todo, true);
    }
    return 0;
  };
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") {
      if (todo.empty()) {
        const int fd = ::openat(trail.current(), ".", flags | O_CLOEXEC, mode);
        return fd < 0 ? -errno : fd;
      }
      continue;
    }
    if (name == "..") {
      if (trail.at_root()) return led_out();
      trail.leave();
      if (todo.empty()) {
        const int fd = ::openat(trail.current(), ".", flags | O_CLOEXEC, mode);
        return fd < 0 ? -errno : fd;
      }
      continue;
    }
    const int dir = trail.current();
    if (todo.empty()) {
      const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        // O_PATH | O_NOFOLLOW opens a link itself: follow it when asked to.
        struct stat st {};
        if (follow_last && (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
          ::close(fd);
          if (const int r = take_link(dir, name); r < 0) return r;
          continue;
        }
        return fd;
      }
      // A link in the last place fails as ELOOP, EEXIST (O_EXCL) or ENOTDIR
      // (O_DIRECTORY): read it and go on from its target.
      const int failed = errno;
      if (!follow_last || (failed != ELOOP && failed != EEXIST && failed != ENOTDIR)) return -failed;
      struct stat st {};
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
      if (!S_ISLNK(st.st_mode)) return -failed;
      if (const int r = take_link(dir, name); r < 0) return r;
      continue;
    }
    const int fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return -e;
    }
    if (S_ISLNK(st.st_mode)) {
      ::close(fd);
      if (const int r = take_link(dir, name); r < 0) return r;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      return -ENOTDIR;
    }
    trail.enter(fd, name);
  }
  // Only reached when the path ended in a link to the root itself.
  const int fd = ::openat(trail.current(), ".", flags | O_CLOEXEC, mode);
  return fd < 0 ? -errno : fd;
}

}  // namespace

RootHandle::RootHandle(int fd, std::string spelt, std::string real)
    : fd_(fd), spelt_(std::move(spelt)), real_(std::move(real)) {
  struct stat st{};
  if (::fstat(fd_, &st) == 0) {
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
  }
}

bool RootHandle::removed() const {
  // A removed folder has no name left: its link count drops to zero.
  struct stat st{};
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

RootHandle::~RootHandle() { ::close(fd_); }

std::shared_ptr<const RootHandle> RootHandle::open(const fs::path& root) {
  const fs::path at = root.empty() ? fs::path(".") : root;
  const int fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::error_code ec;
  const fs::path absolute = fs::absolute(at, ec);
  // Where the handle really is, as the kernel names the open folder.
  std::string real(4096, '\0');
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), real.data(), real.size());
  real.resize(n > 0 && static_cast<std::size_t>(n) < real.size() ? static_cast<std::size_t>(n) : 0);
  if (real.empty()) real = fs::canonical(at, ec).native();
  return std::shared_ptr<const RootHandle>(
      new RootHandle(fd, normal_spelling(ec ? at : absolute), real.empty() ? std::string() : normal_spelling(real)));
}

bool kernel_resolves_beneath() { return !g_no_openat2.load(std::memory_order_relaxed); }

void use_component_walk_for_testing(bool on) { g_force_walk.store(on); }

std::optional<LedOut> last_led_out(const RootHandle& root) {
  if (!t_left_root || t_left_root->device != root.device() || t_left_root->inode != root.inode()) return std::nullopt;
  return t_left_root->seen;
}

int open_beneath(const RootHandle& root, std::string_view rel, int flags, unsigned mode) {
  t_left_root.reset();
  const std::string path = rel.empty() ? std::string(".") : std::string(rel);
  if (!g_force_walk.load(std::memory_order_relaxed) && !g_no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root.fd(), path.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename raced a ".." step; the kernel asks for another try.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno == ENOSYS) {
        g_no_openat2.store(true, std::memory_order_relaxed);
        break;
      }
      // The kernel refuses every absolute link, even one that names a place inside
      // the workspace: the walk below tells the two apart.
      if (errno == EXDEV) return walk(root, path, flags, mode);
      return -errno;
    }
  }
  return walk(root, path, flags, mode);
}

}  // namespace tesselog::storage
