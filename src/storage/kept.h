// What the program keeps of folders between its commands, as values it owns (no
// table of the process): the marks of files last read whole or written by this
// program (`FileMarks`, held by the program's state and lent to each workspace its
// commands open) and the folders whose dead writers' temporary files were removed
// (`CleanedFolders`, held by each disk). Each is keyed by the folder's identity,
// not its path, and bounded: past its bound the least recently used goes, which
// costs a second look, never a wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tesselog::storage {

// Which folder: the disk it is on (Disk::id) and its device and inode there.
struct FolderId {
  std::uint64_t disk = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// What identifies one version of a file.
struct FileMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modify_ns = 0;
  bool operator==(const FileMark&) const = default;
};

// Marks of files by the workspace folder that holds them and their path below its
// root. Safe to use from any thread.
class FileMarks {
 public:
  static constexpr std::size_t kDefaultBound = 256;
  explicit FileMarks(std::size_t bound = kDefaultBound) : bound_(bound == 0 ? 1 : bound) {}

  std::optional<FileMark> find(const FolderId& folder, std::string_view rel) const;
  // Sets the file's mark; none forgets it.
  void set(const FolderId& folder, std::string_view rel, const std::optional<FileMark>& mark);
  std::size_t size() const;

 private:
  struct Entry {
    FolderId folder;
    std::string rel;
    FileMark mark;
  };
  std::size_t bound_;
  mutable std::mutex mutex_;
  mutable std::list<Entry> entries_;  // most recently used first
};

// Folders marked once (their dead writers' temporary files removed). Safe to use
// from any thread.
class CleanedFolders {
 public:
  static constexpr std::size_t kDefaultBound = 1024;
  explicit CleanedFolders(std::size_t bound = kDefaultBound) : bound_(bound == 0 ? 1 : bound) {}

  // True the first time `folder` is marked at `path` (or again once it has been
  // forgotten). The path is part of the mark: a folder removed and made again at
  // the same place may get the same number, and is a new folder all the same.
  bool mark(const FolderId& folder, std::string_view path);
  std::size_t size() const;

 private:
  struct Mark {
    FolderId folder;
    std::string path;
  };
  std::size_t bound_;
  mutable std::mutex mutex_;
  std::list<Mark> folders_;  // most recently marked first
};

}  // namespace tesselog::storage
