// Keyed locks: the workspace write lock, keyed by the opened workspace's folder
// (device and inode), and file locks keyed by path, with one rule for that key.
//
// The workspace write lock: every command that changes a file of a workspace holds
// it for its whole run. Inside the process it is a blocking lock per workspace
// folder that the holding thread may take again (a nested take is free, whatever
// the root's path leads to meanwhile); across processes the outermost take also
// holds an advisory `flock` on `.system/write.lock` (opened from the workspace's own
// handle), taken after the in-process lock, so the desktop program,
// `tesselog_invoke` and any other runner wait for each other instead of
// overwriting each other's changes. The lock file holds the holder's pid while it is held: a take that finds the pid of a
// process that is gone (its holder was killed) first removes the temporary files
// that writers stopped mid-write left behind; no other take lists any folder. A
// lock file with a second name (a hard link planted there) is replaced, never
// written; one that is no regular file at all (a link, even one leading nowhere, a
// named pipe, a folder) is replaced by a fresh regular file. When the lock file
// cannot be had (`.system` leads out of the workspace, or it cannot be made or
// locked), every write into the workspace the holder opened is refused with the
// reason until a later take has it: nothing is written without the lock. The outermost holder gathers the folder flushes of rebuilt files and
// makes them, once per folder, as it lets go. A holder that leaves by an
// exception marks the lock broken; every later take logs a warning and goes on.
#pragma once

#include <filesystem>
#include <memory>

#include "storage/inside.h"
#include "storage/store.h"

namespace tesselog::storage {

// The one rule for a lock's key: the absolute path with links resolved as far as
// the path exists, the rest normalised (so "a/./b/" and "a/b" are one key).
std::filesystem::path lock_key(const std::filesystem::path& path);

// The lock file of a workspace's cross-process lock.
std::filesystem::path write_lock_path(const std::filesystem::path& root);

// What `open_flocked` could not do.
enum class FlockStep { None, Open, NotRegular, Lock };

// Opens `file` (created with `mode` when missing; never through a link, never
// blocking on a pipe), checks that it is a regular file and takes an exclusive
// `flock` on it, waiting while another process holds it. Answers the descriptor
// (closing it lets go), or -1 with `failed` set (errno tells why for Open and Lock).
int open_flocked(const std::filesystem::path& file, unsigned mode, FlockStep& failed);
// The same for `name` in the open folder `dir`.
int open_flocked_at(int dir, const char* name, unsigned mode, FlockStep& failed);

struct KeyedLock;

// Holds a keyed lock (one level of it) until destroyed.
class KeyedGuard {
 public:
  KeyedGuard() = default;
  explicit KeyedGuard(std::shared_ptr<KeyedLock> lock);
  ~KeyedGuard();
  KeyedGuard(KeyedGuard&&) noexcept;
  // Holds a FolderSyncBatch until the guard goes (the outermost workspace take).
  void gather_folder_syncs();
  KeyedGuard(const KeyedGuard&) = delete;
  KeyedGuard& operator=(const KeyedGuard&) = delete;
  KeyedGuard& operator=(KeyedGuard&&) = delete;

 private:
  std::shared_ptr<KeyedLock> lock_;
  int exceptions_at_entry_ = 0;
  std::unique_ptr<FolderSyncBatch> batch_;
};

// What a keyed lock guards; two kinds never share a lock even for one path.
enum class LockKind { Workspace, File };

// Takes the lock of (kind, lock_key(path)), waiting while another thread holds it;
// the thread that holds it may take it again. Used directly for locks that need
// no cross-process part (a file outside any workspace).
[[nodiscard]] KeyedGuard lock_keyed(LockKind kind, const std::filesystem::path& path);

// A held workspace write lock: only a take returns one, so a step that needs a
// `const WriteLock&` cannot run without the lock. While held, its workspace is in
// scope on the thread that took it.
class WriteLock {
 public:
  WriteLock(WriteLock&&) noexcept = default;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  WriteLock& operator=(WriteLock&&) = delete;
  const OpenedWorkspace& workspace() const { return *ws_; }
  const std::shared_ptr<const OpenedWorkspace>& shared_workspace() const { return ws_; }
  const std::filesystem::path& root() const { return ws_->root(); }

 private:
  friend WriteLock lock_workspace(const std::shared_ptr<const OpenedWorkspace>& ws);
  WriteLock(std::shared_ptr<const OpenedWorkspace> ws, WorkspaceScope scope, KeyedGuard guard);
  std::shared_ptr<const OpenedWorkspace> ws_;
  WorkspaceScope scope_;  // goes after the guard: the flushes at letting go need it
  KeyedGuard guard_;
};
using WorkspaceGuard = WriteLock;

// Takes the opened workspace's write lock (in this process, then across
// processes), waiting while another holder has it.
[[nodiscard]] WriteLock lock_workspace(const std::shared_ptr<const OpenedWorkspace>& ws);
// There is no take by path: a step that writes takes the lock its command holds, or
// the workspace its command opened, so it never opens the root's path again (which
// may lead to another folder by then).

// Tests only: `observer` is called (under the lock's own bookkeeping mutex, so it
// must not take a lock) each time a take must wait for another thread's hold.
// nullptr removes it.
void set_lock_wait_observer_for_testing(void (*observer)());

// Removes temporary files of `write_file_atomic` whose writing process is gone, in
// the folders a workspace writes (`.system` and below, the record month folders,
// the report folders); only names of that pattern are looked at further. Answers
// how many it removed. `lock_workspace` runs it when needed; callers must hold the
// write lock.
std::size_t remove_stale_temp_files(const WriteLock& lock);

}  // namespace tesselog::storage
