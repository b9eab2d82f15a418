#include "storage/inside.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "storage/disk.h"
#include "util/text.h"

namespace tesselog::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWriteRefused = "拒绝写入工作区之外: ";
constexpr std::string_view kReadRefused = "拒绝读取指向工作区之外的链接: ";

// How many roots keep their handle open at once; one used again after it was
// closed is opened anew (a test run registers hundreds of temporary workspaces).
constexpr std::size_t kOpenHandles = 32;

struct Root {
  std::string spelt;                  // absolute and normalised, without a trailing separator
  std::optional<std::string> locked;  // why the write lock could not be had
  std::shared_ptr<const RootHandle> handle;
  std::uint64_t used = 0;
};

struct Registry {
  std::shared_mutex mutex;
  std::vector<Root> roots;
  std::atomic<std::uint64_t> tick{0};
};
Registry& registry() {
  static Registry r;
  return r;
}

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

Root* find_root(std::vector<Root>& roots, const std::string& spelt) {
  auto it = std::ranges::find(roots, spelt, &Root::spelt);
  return it == roots.end() ? nullptr : &*it;
}

// The registered root holding `p` in its own places, and `p` below it; callers
// hold the registry's mutex.
const Root* owner_of(const std::vector<Root>& roots, const std::string& p, std::string_view& rel) {
  const Root* best = nullptr;
  for (const auto& root : roots) {
    const std::string& s = root.spelt;
    const std::size_t cut = s == "/" ? 1 : s.size() + 1;
    if (p.size() <= cut || !p.starts_with(s) || (s != "/" && p[s.size()] != '/')) continue;
    if (!in_own_place(std::string_view(p).substr(cut))) continue;
    if (!best || s.size() > best->spelt.size()) {
      best = &root;
      rel = std::string_view(p).substr(cut);
    }
  }
  return best;
}

// Opens `root`'s handle, closing the least recently used one past the cap; callers
// hold the registry's mutex exclusively.
void open_handle(Registry& r, Root& root) {
  root.handle = RootHandle::open(root.spelt);
  root.used = ++r.tick;
  std::size_t open = 0;
  for (const auto& x : r.roots) open += x.handle != nullptr;
  while (open > kOpenHandles) {
    Root* oldest = nullptr;
    for (auto& x : r.roots) {
      if (x.handle && &x != &root && (!oldest || x.used < oldest->used)) oldest = &x;
    }
    if (!oldest) break;
    oldest->handle.reset();
    --open;
  }
}

}  // namespace

void register_workspace_root(const fs::path& root, bool fresh) {
  const std::string spelt = absolute_spelling(root);
  auto& r = registry();
  if (!fresh) {
    std::shared_lock l(r.mutex);
    if (find_root(r.roots, spelt)) return;
  }
  std::unique_lock l(r.mutex);
  Root* entry = find_root(r.roots, spelt);
  if (!entry) {
    r.roots.push_back({spelt, std::nullopt, nullptr, 0});
    entry = &r.roots.back();
  }
  if (fresh || !entry->handle) open_handle(r, *entry);
}

std::optional<fs::path> workspace_root_of(const fs::path& path) {
  auto& r = registry();
  std::shared_lock l(r.mutex);
  if (r.roots.empty()) return std::nullopt;
  std::string_view rel;
  const std::string p = absolute_spelling(path);
  const Root* owner = owner_of(r.roots, p, rel);
  if (!owner) return std::nullopt;
  return fs::path(owner->spelt);
}

std::optional<Beneath> beneath_of(const fs::path& path) {
  auto& r = registry();
  const std::string p = absolute_spelling(path);
  {
    std::shared_lock l(r.mutex);
    if (r.roots.empty()) return std::nullopt;
    std::string_view rel;
    const Root* owner = owner_of(r.roots, p, rel);
    if (!owner) return std::nullopt;
    if (owner->handle) return Beneath{owner->handle, fs::path(owner->spelt), std::string(rel)};
  }
  // Its handle was closed to keep few open: open it again.
  std::unique_lock l(r.mutex);
  std::string_view rel;
  const Root* owner = owner_of(r.roots, p, rel);
  if (!owner) return std::nullopt;
  Root& root = *find_root(r.roots, owner->spelt);
  if (!root.handle) open_handle(r, root);
  return Beneath{root.handle, fs::path(root.spelt), std::string(rel)};
}

std::optional<OpenedRoot> opened_root(const fs::path& root) {
  register_workspace_root(root);
  auto& r = registry();
  const std::string spelt = absolute_spelling(root);
  std::shared_ptr<const RootHandle> handle;
  {
    std::unique_lock l(r.mutex);
    if (Root* entry = find_root(r.roots, spelt)) {
      if (!entry->handle) open_handle(r, *entry);
      handle = entry->handle;
    }
  }
  if (handle && (handle->device() != 0 || handle->inode() != 0)) {
    const auto device = handle->device(), inode = handle->inode();
    return OpenedRoot{root, device, inode, std::move(handle)};
  }
  // A disk of its own (the in-memory one) has no handles: its folder as it is now.
  FileInfo info;
  if (disk().stat(root, info) || info.kind != EntryKind::Folder) return std::nullopt;
  return OpenedRoot{root, info.device, info.inode, nullptr};
}

bool folder_gone(const OpenedRoot& opened) {
  if (opened.handle) return opened.handle->removed();
  FileInfo info;
  return disk().stat(opened.root, info) || info.kind != EntryKind::Folder || info.device != opened.device ||
         info.inode != opened.inode;
}

fs::path real_location(const fs::path& path) { return real_disk().real_path(path, false); }

bool leads_out(const std::error_code& ec) { return ec.value() == EXDEV && ec.category() == std::generic_category(); }

StorageError write_refusal(const fs::path& root, const fs::path& folder) {
  const fs::path rel = fs::path(absolute_spelling(folder)).lexically_relative(absolute_spelling(root));
  return StorageError::io(std::string(kWriteRefused) + text::path_to_text(rel) + " 指向 " +
                              text::path_to_text(disk().real_path(folder, false)),
                          std::make_error_code(std::errc::cross_device_link));
}

StorageError read_refusal(const fs::path& root, const fs::path& file) {
  const fs::path rel = fs::path(absolute_spelling(file)).lexically_relative(absolute_spelling(root));
  StorageError e =
      StorageError::io(std::string(kReadRefused) + text::path_to_text(rel), std::make_error_code(std::errc::cross_device_link));
  e.path = text::path_to_text(file);
  return e;
}

StorageResult<void> check_written_folder(const fs::path& root, const fs::path& folder) {
  register_workspace_root(root);
  FileInfo info;
  if (leads_out(disk().stat(folder, info, true))) return std::unexpected(write_refusal(root, folder));
  return {};
}

bool folder_readable(const fs::path& root, const fs::path& folder) {
  register_workspace_root(root);
  FileInfo info;
  return !leads_out(disk().stat(folder, info, true));
}

void set_lock_failure(const fs::path& root, std::string reason) {
  register_workspace_root(root);
  auto& r = registry();
  std::unique_lock l(r.mutex);
  if (Root* entry = find_root(r.roots, absolute_spelling(root))) entry->locked = std::move(reason);
}

void clear_lock_failure(const fs::path& root) {
  auto& r = registry();
  std::unique_lock l(r.mutex);
  if (Root* entry = find_root(r.roots, absolute_spelling(root))) entry->locked.reset();
}

std::optional<std::string> lock_failure_of(const fs::path& root) {
  auto& r = registry();
  std::shared_lock l(r.mutex);
  const Root* entry = find_root(r.roots, absolute_spelling(root));
  return entry ? entry->locked : std::nullopt;
}

}  // namespace tesselog::storage
