// The one seam between Tesselog and the disk.
//
// Every look at and change of a file goes through a `Disk`: the real one (system
// calls), a fault injector that fails a chosen step (storage/faults.h) and an
// in-memory disk for fast tests (storage/memory_disk.h). The operations are the
// steps the storage layer builds its writes from; the storage layer (store.h,
// lock.h) keeps the rules — atomic writes, flushes, the write lock — once, above
// the seam, so every disk gets the same rules. Below the seam every disk keeps one
// rule itself: a path in a workspace's own places (storage/inside.h) is resolved
// from the root of the opened workspace in scope in one step, and one that would
// leave the workspace fails with EXDEV (the real disk through its root handle, the
// in-memory disk through its own links); a place of a workspace that could not be
// opened fails with EBADFD.
//
// No disk is the process's: a step goes through the disk of the opened workspace
// that holds its path, or of the context running the command (`disk_at`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "storage/kept.h"
#include "storage/store.h"

namespace tesselog::storage {

class OpenedWorkspace;  // storage/inside.h

enum class EntryKind { File, Folder, Link, Pipe, Device, Socket, Other };

struct FileInfo {
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t change_ns = 0;  // when the entry itself last changed (moved, renamed)
  std::int64_t modify_ns = 0;  // when its content last changed
  std::uint64_t links = 1;     // how many names the file has
  unsigned mode = 0;           // permission bits
};

struct DirEntry {
  std::string name;
  EntryKind kind;  // the entry itself: a link is a Link
};

// A file being written; destroying it unclosed closes it without a word.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual std::error_code append(std::string_view bytes) = 0;
  virtual std::error_code sync() = 0;
  virtual std::error_code close() = 0;
};

// A file opened to read parts of it, for a reader that needs only a few pages of a
// large file (a search over a sorted file). Its size is the size when opened.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::uint64_t size() const = 0;
  // Appends the bytes from `offset` on, `length` of them or fewer at the end.
  virtual std::error_code read_at(std::uint64_t offset, std::size_t length, std::string& out) = 0;
};

// A workspace's cross-process write lock, held until destroyed. Letting go empties
// the holder's mark first, which tells the next holder this one finished cleanly.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // The process id a former holder left when it was stopped before letting go.
  virtual std::optional<long> mark() = 0;
  virtual void set_mark(long pid) = 0;
};

// A folder opened once: its entries are named relative to it, so a folder swapped
// for another (or for a link) meanwhile cannot redirect a later step.
class Folder {
 public:
  virtual ~Folder() = default;
  // A new file (never one that exists, never through a link), with the mode's permissions.
  virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(std::string_view name,
                                                                                    FileMode mode) = 0;
  // Renames `from` to `to` within this folder; unless `replace`, an existing `to`
  // is kept and the rename refused (EEXIST).
  virtual std::error_code rename(std::string_view from, std::string_view to, bool replace) = 0;
  virtual std::error_code unlink(std::string_view name) = 0;
  // Flushes the folder's entries (a file system that cannot is no failure).
  virtual std::error_code sync() = 0;
  // The entry itself (a link is a Link).
  virtual std::error_code stat(std::string_view name, FileInfo& out) = 0;
};

class Disk {
 public:
  Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
  virtual ~Disk() = default;

  // This disk's number, never that of another disk of the process, even one made
  // after this one went: a kept value tells by it whether its disk is still the
  // one in place without reaching through a disk that may be gone.
  std::uint64_t id() const { return id_; }
  // Expires when this disk goes: a kept value opened on it tells by it that it is
  // gone without reaching through it.
  std::weak_ptr<const void> alive() const { return alive_; }

  // ---- looking ----
  // The entry at `path` (what a link leads to when `follow`); an error (ENOENT,
  // ENOTDIR, ...) when there is none.
  virtual std::error_code stat(const fs::path& path, FileInfo& out, bool follow = true) = 0;
  // A folder's entries ("." and ".." left out), in no set order.
  virtual std::error_code list(const fs::path& dir, std::vector<DirEntry>& out) = 0;
  // The same entries, each handed to `visit` as the folder is read, its name valid
  // only during the call: no text made for each name. By default through list.
  virtual std::error_code for_each_entry(const fs::path& dir,
                                         const std::function<void(std::string_view, EntryKind)>& visit);
  // Where `path` really is, with links resolved: when `whole`, the whole path must
  // exist; otherwise its deepest existing part is resolved and the rest kept as
  // spelt. Empty when it cannot be resolved.
  virtual fs::path real_path(const fs::path& path, bool whole) = 0;
  // The whole file (links followed), absent when it does not exist; anything but a
  // regular file of at most `kMaxDataFileBytes` is refused without blocking or
  // reading it (see `read_file_if_exists`).
  virtual StorageResult<std::optional<std::string>> read(const fs::path& path) = 0;
  // The same into `out` (its content replaced; its memory used when it has room
  // for the file): true, or false when the file does not exist (`out` is then
  // unspecified, as after a failure). A disk without it keeps this one: through `read`.
  virtual StorageResult<bool> read_into(const fs::path& path, std::string& out);
  // The file opened for reading parts of it, null when it does not exist; refused as
  // `read` refuses. A disk without ranged reads keeps this one: the whole file, read
  // through `read`.
  virtual StorageResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path);

  // ---- changing ----
  // A new file (never one that exists), with the mode's permissions.
  virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(const fs::path& path,
                                                                                    FileMode mode) = 0;
  // A log file opened for adding at its end: a regular file with one name, made
  // (0644) when missing in its existing folder. A link in the file's or the
  // folder's place or a second name is refused, and a pipe or device never blocks
  // the call. Each `append` is one write (lines of several writers never mix);
  // nothing is flushed, so a power cut may lose the last lines (a log's durability,
  // not a data file's).
  virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> open_for_append(const fs::path& path) = 0;
  virtual std::error_code rename(const fs::path& from, const fs::path& to) = 0;
  virtual std::error_code unlink(const fs::path& path) = 0;
  // Flushes a folder's entries (a file system that cannot is no failure).
  virtual std::error_code sync_folder(const fs::path& dir) = 0;
  // Creates a folder and its missing parents.
  virtual std::error_code make_folders(const fs::path& dir) = 0;
  // The folder at `dir` opened, made first with its missing parents when `create`.
  // A disk without folder handles keeps this one: each step goes by path.
  virtual std::expected<std::unique_ptr<Folder>, std::error_code> open_folder(const fs::path& dir, bool create);
  // Removes an empty folder.
  virtual std::error_code remove_folder(const fs::path& dir) = 0;
  // Removes the entries of one folder (not folders) whose names `which` picks,
  // relative to the folder as first opened; answers how many went.
  virtual std::size_t remove_in_folder(const fs::path& dir, const std::function<bool(std::string_view)>& which) = 0;

  // ---- locking ----
  // Takes the workspace's cross-process write lock (`.system/write.lock`, with
  // `.system` made when missing, both from the opened root), waiting while another
  // process holds it; the reason when it cannot be had. Called by `lock_workspace`
  // only, with `ws` in scope, after its inside check.
  virtual std::expected<std::unique_ptr<HeldLock>, std::string> lock_workspace_file(const OpenedWorkspace& ws) = 0;

  // Whether a workspace opened on this disk holds its root by a handle
  // (storage/beneath.h); a disk without handles looks at the root by path.
  virtual bool root_handles() const { return false; }

  // ---- shorthands ----
  // Something is at `path`, links followed (one that leads out of its workspace
  // counts: what is there cannot be read, which its reader then says).
  bool exists(const fs::path& path);
  bool is_folder(const fs::path& path);
  bool is_file(const fs::path& path);
  // The entry itself exists (a link that leads nowhere too).
  bool entry_exists(const fs::path& path);
  // A folder's entries; none when it cannot be listed.
  std::vector<DirEntry> entries(const fs::path& dir);

  // The folders on this disk whose dead writers' temporary files were removed (once
  // for each folder while it is remembered: see store.h).
  CleanedFolders& cleaned_folders() { return cleaned_; }

 private:
  std::uint64_t id_;
  CleanedFolders cleaned_;
  std::shared_ptr<const void> alive_ = std::make_shared<const bool>(true);
};

// The machine's own disk.
Disk& real_disk();

// The disk a step on `path` goes through: that of the opened workspace in this
// thread's scope that holds it (the deepest one, the latest put in scope first);
// for a path no workspace in scope holds (the settings, the recent list, the global
// configuration, the logs), the disk of the context running the command on this
// thread (`DiskScope`), and the machine's own disk where none is in scope.
Disk& disk_at(const fs::path& path);

// Puts the disk of the context that runs a command in scope on this thread until it
// goes (on that same thread), for the files outside any workspace the command
// reaches. Scopes nest: the latest one holds.
class DiskScope {
 public:
  explicit DiskScope(Disk& d);
  ~DiskScope();
  DiskScope(const DiskScope&) = delete;
  DiskScope& operator=(const DiskScope&) = delete;

 private:
  Disk* previous_;
};

// For messages: "是目录", "是命名管道", ...
std::string kind_text(EntryKind kind);

}  // namespace tesselog::storage
