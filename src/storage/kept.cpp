/*
 * Implements both bounded lists: each call takes the object's mutex and scans linearly for folder
 * and path, a hit moves to the front by splice, and trimming drops from the back, the least
 * recently used.
 */
#include "storage/kept.h"

#include <algorithm>

namespace tesselog::storage {

std::optional<FileMark> FileMarks::find(const FolderId& folder, std::string_view rel) const {
  std::lock_guard l(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.folder == folder && e.rel == rel; });
  if (it == entries_.end()) return std::nullopt;
  // splice relinks the node without copying it, so `it` stays valid and still reads the moved
  // entry.
  entries_.splice(entries_.begin(), entries_, it);
  return it->mark;
}

void FileMarks::set(const FolderId& folder, std::string_view rel, const std::optional<FileMark>& mark) {
  std::lock_guard l(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.folder == folder && e.rel == rel; });
  // An empty mark forgets the file; forgetting one never set does nothing.
  if (!mark) {
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  if (it != entries_.end()) {
    it->mark = *mark;
    entries_.splice(entries_.begin(), entries_, it);
    return;
  }
  // The bound is at least one, so the entry just pushed is never the one trimmed.
  entries_.push_front(Entry{folder, std::string(rel), *mark});
  while (entries_.size() > bound_) entries_.pop_back();
}

std::size_t FileMarks::size() const {
  std::lock_guard l(mutex_);
  return entries_.size();
}

bool CleanedFolders::mark(const FolderId& folder, std::string_view path) {
  std::lock_guard l(mutex_);
  auto it = std::find_if(folders_.begin(), folders_.end(),
                         [&](const Mark& m) { return m.folder == folder && m.path == path; });
  if (it != folders_.end()) {
    folders_.splice(folders_.begin(), folders_, it);
    // Already marked: it moves to the front, and the caller is told it is not new.
    return false;
  }
  folders_.push_front(Mark{folder, std::string(path)});
  while (folders_.size() > bound_) folders_.pop_back();
  return true;
}

std::size_t CleanedFolders::size() const {
  std::lock_guard l(mutex_);
  return folders_.size();
}

}  // namespace tesselog::storage
