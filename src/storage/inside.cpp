#include "storage/inside.h"

#include <algorithm>
#include <array>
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

struct Root {
  std::string spelt;                  // absolute and normalised, without a trailing separator
  std::optional<std::string> locked;  // why the write lock could not be had
};

struct Registry {
  std::shared_mutex mutex;
  std::vector<Root> roots;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string absolute_spelling(const fs::path& path) {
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

// One verdict per folder identity: a folder reached again (same device, inode and
// change time: a folder moved elsewhere gets a new change time) keeps its verdict.
struct Verdict {
  std::uint64_t dev;
  std::uint64_t ino;
  std::int64_t ctime;
  std::string root;
  bool inside;
};
thread_local std::array<std::optional<Verdict>, 16> t_verdicts;
thread_local std::size_t t_next_verdict = 0;

bool real_path_inside(const fs::path& root, const fs::path& real) {
  const fs::path real_root = disk().real_path(root, true);
  if (real_root.empty() || real.empty()) return false;
  const fs::path rel = real.lexically_relative(real_root);
  return !rel.empty() && *rel.begin() != "..";
}

// The verdict for an existing folder `dir` (with its `stat`).
bool existing_folder_inside(const fs::path& root, const fs::path& dir, const FileInfo& st) {
  const std::string root_text = root.native();
  for (const auto& v : t_verdicts) {
    if (v && v->dev == st.device && v->ino == st.inode && v->ctime == st.change_ns && v->root == root_text) {
      return v->inside;
    }
  }
  const bool inside = real_path_inside(root, disk().real_path(dir, true));
  t_verdicts[t_next_verdict] = Verdict{st.device, st.inode, st.change_ns, root_text, inside};
  t_next_verdict = (t_next_verdict + 1) % t_verdicts.size();
  return inside;
}

// Whether `folder` (or, when it does not exist yet, its deepest existing folder)
// lies inside the workspace.
bool folder_inside(const fs::path& root_given, const fs::path& folder) {
  const fs::path root(absolute_spelling(root_given));
  fs::path dir(absolute_spelling(folder));
  for (;;) {
    FileInfo st;
    const auto ec = disk().stat(dir, st, true);
    if (!ec) return existing_folder_inside(root, dir, st);
    // Only a missing part is looked past; a link that leads nowhere is missing too,
    // and creating the folder through it then fails.
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return true;  // unreadable: the write itself answers
    }
    // A missing root has no links in it to follow.
    if (!dir.has_relative_path() || dir == dir.parent_path() || dir.lexically_relative(root).empty() ||
        *dir.lexically_relative(root).begin() == "..") {
      return true;
    }
    dir = dir.parent_path();
  }
}

// A write names the folder and where it leads; a read names only the file (what a
// link leads to may name another workspace's files).
StorageError write_refusal(const fs::path& root, const fs::path& folder) {
  return StorageError::io(std::string(kWriteRefused) + text::path_to_text(folder.lexically_relative(root)) + " 指向 " +
                          text::path_to_text(real_location(folder)));
}
StorageError read_refusal(const fs::path& root, const fs::path& file) {
  return StorageError::io(std::string(kReadRefused) + text::path_to_text(file.lexically_relative(root)));
}

Root* find_root(std::vector<Root>& roots, const std::string& spelt) {
  auto it = std::ranges::find(roots, spelt, &Root::spelt);
  return it == roots.end() ? nullptr : &*it;
}

}  // namespace

void register_workspace_root(const fs::path& root) {
  const std::string spelt = absolute_spelling(root);
  auto& r = registry();
  {
    std::shared_lock l(r.mutex);
    if (find_root(r.roots, spelt)) return;
  }
  std::unique_lock l(r.mutex);
  if (!find_root(r.roots, spelt)) r.roots.push_back({spelt, std::nullopt});
}

std::optional<fs::path> workspace_root_of(const fs::path& path) {
  auto& r = registry();
  std::shared_lock l(r.mutex);
  if (r.roots.empty()) return std::nullopt;
  const std::string p = absolute_spelling(path);
  const Root* best = nullptr;
  for (const auto& root : r.roots) {
    const std::string& s = root.spelt;
    const std::size_t cut = s == "/" ? 1 : s.size() + 1;
    if (p.size() <= cut || !p.starts_with(s) || (s != "/" && p[s.size()] != '/')) continue;
    if (!in_own_place(std::string_view(p).substr(cut))) continue;
    if (!best || s.size() > best->spelt.size()) best = &root;
  }
  if (!best) return std::nullopt;
  return fs::path(best->spelt);
}

fs::path real_location(const fs::path& path) { return disk().real_path(path, false); }

bool resolves_inside(const fs::path& root, const fs::path& path) { return real_path_inside(root, real_location(path)); }

StorageResult<void> check_written_folder(const fs::path& root, const fs::path& folder) {
  if (folder_inside(root, folder)) return {};
  return std::unexpected(write_refusal(root, folder));
}

StorageResult<void> check_read_file(const fs::path& root, const fs::path& file) {
  FileInfo st;
  if (disk().stat(file, st, false)) return {};  // missing: the read answers absent
  if (st.kind == EntryKind::Link) {
    const fs::path real = disk().real_path(file, true);
    if (!real.empty() && !real_path_inside(root, real)) return std::unexpected(read_refusal(root, file));
  }
  if (!folder_inside(root, file.parent_path())) return std::unexpected(read_refusal(root, file));
  return {};
}

bool folder_readable(const fs::path& root, const fs::path& folder) { return folder_inside(root, folder); }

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
