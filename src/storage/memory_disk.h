// A disk held in memory, for fast tests of what the storage rules promise: a map of
// paths to file contents, a set of folders and a table of write locks.
//
// It remembers what a power cut would keep: a file's bytes as of its last flush, and
// each folder's names as of the folder's last flush (folders themselves are kept at
// once). `crash()` goes back to that. It has links (`put_link`), resolved as the
// real disk resolves them: a path in a workspace's own places that a link leads
// out of the workspace fails with EXDEV. Threads act as one process unless they say otherwise (`AsProcess`):
// the lock table makes processes wait for each other, as the real lock file does,
// and a watched workspace records every file change made by a process that does
// not hold its write lock.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "storage/disk.h"

namespace tesselog::storage {

class MemoryDisk final : public Disk {
 public:
  MemoryDisk();

  // The calling thread acts as process `id` (0 is this one) until it goes.
  class AsProcess {
   public:
    explicit AsProcess(int id);
    ~AsProcess();
    AsProcess(const AsProcess&) = delete;
    AsProcess& operator=(const AsProcess&) = delete;

   private:
    int previous_;
  };

  // A power cut: every change not flushed is lost, and every lock let go.
  void crash();
  // Process `id` is killed: its locks go, the marks it left in them stay.
  void stop_process(int id);
  // Every file, by path, with its content (`under` and below).
  std::map<fs::path, std::string> files(const fs::path& under = "/");
  // Writes a file at once, flushed (and its folders made): for setting a scene.
  void put(const fs::path& path, std::string bytes);

  // A link at `at` (its folder made) leading to `target` (absolute, or relative to
  // the link's folder).
  void put_link(const fs::path& at, const fs::path& target);

  // Changes of files under `root` are checked to be made under its write lock.
  void watch_locks(const fs::path& root);
  // The files changed by a process that did not hold their workspace's write lock.
  std::vector<fs::path> changes_without_lock();
  // How many takes of `root`'s write lock wait; blocks until it is at least `n`.
  void wait_for_waiters(const fs::path& root, std::size_t n);

  std::error_code stat(const fs::path& path, FileInfo& out, bool follow) override;
  std::error_code list(const fs::path& dir, std::vector<DirEntry>& out) override;
  fs::path real_path(const fs::path& path, bool whole) override;
  StorageResult<std::optional<std::string>> read(const fs::path& path) override;
  std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(const fs::path& path,
                                                                            FileMode mode) override;
  std::expected<std::unique_ptr<WritableFile>, std::error_code> open_for_append(const fs::path& path) override;
  std::error_code rename(const fs::path& from, const fs::path& to) override;
  std::error_code unlink(const fs::path& path) override;
  std::error_code sync_folder(const fs::path& dir) override;
  std::error_code make_folders(const fs::path& dir) override;
  std::error_code remove_folder(const fs::path& dir) override;
  std::size_t remove_in_folder(const fs::path& dir, const std::function<bool(std::string_view)>& which) override;
  std::expected<std::unique_ptr<HeldLock>, std::string> lock_workspace_file(const OpenedWorkspace& ws) override;
  // The same for the workspace at `root` (a test's other process taking the lock).
  std::expected<std::unique_ptr<HeldLock>, std::string> lock_workspace_file(const fs::path& root);

  struct Inode {
    std::string data;
    std::optional<std::string> flushed;  // as of the last flush; none before the first
    std::uint64_t id = 0;
    std::int64_t changed = 0;
    unsigned mode = 0666;
  };
  struct Lock {
    int holder = -1;
    std::string mark;
    std::size_t waiting = 0;
  };

 private:
  friend class MemoryFile;
  friend class MemoryLock;
  // Makes the folders of a planted file, links followed, as a test's setup does
  // (no workspace need be opened for it).
  void plant_folders(const fs::path& dir);

  static fs::path key(const fs::path& path);
  // Where `path` leads with its links resolved (the last one too when `follow`);
  // EXDEV for a path in a workspace's own places that leads out of it. Callers
  // hold mutex_.
  std::expected<fs::path, std::error_code> where(const fs::path& path, bool follow) const;
  // The same for the folder holding `path`, with the last name kept as spelt.
  std::expected<fs::path, std::error_code> where_in_folder(const fs::path& path) const;
  std::expected<fs::path, std::error_code> resolve(const fs::path& p, bool follow) const;
  std::error_code parent_check(const fs::path& path) const;  // callers hold mutex_
  void note_change(const fs::path& path);                     // callers hold mutex_

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<fs::path, std::shared_ptr<Inode>> files_;    // the names as they are
  std::map<fs::path, std::shared_ptr<Inode>> durable_;  // the names a power cut keeps
  std::set<fs::path> folders_;
  std::map<fs::path, fs::path> links_;  // where each link leads, as written
  std::map<fs::path, Lock> locks_;
  std::set<fs::path> watched_;
  std::vector<fs::path> unlocked_changes_;
  std::uint64_t next_id_ = 1;
  std::int64_t clock_ = 1;
};

}  // namespace tesselog::storage
