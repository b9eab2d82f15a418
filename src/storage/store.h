// Storage primitives: the workspace layout under `.system`, atomic whole-file
// writes, optional text reads, workspace-root resolution and the clock readings
// stamped into data files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tesselog::storage {

class Disk;          // storage/disk.h
class WritableFile;  // storage/disk.h

namespace fs = std::filesystem;

// The kind of a failed system call: ENOENT NotFound, EEXIST and ENOTEMPTY Conflict,
// EBUSY, EAGAIN and ETXTBSY Busy, ECANCELED Cancelled, EFBIG, ENAMETOOLONG and
// EOVERFLOW OutOfRange; every other refusal (EACCES, ENOSPC, EIO, EXDEV, ...) IOError.
ErrorCode error_kind(const std::error_code& ec);

// The storage layer's error; `text()` is what callers put behind their own prefix.
struct StorageError {
  enum class Kind { NotFound, Corrupt, Io, Serialize };
  Kind kind;
  std::string path;    // NotFound, Corrupt
  std::string detail;  // Corrupt: the cause; Io: the system message; Serialize: the writer message
  std::error_code cause = {};  // Io: the system's error, when one was had

  static StorageError not_found(const fs::path& p);
  static StorageError corrupt(const fs::path& p, std::string cause);
  static StorageError io(const std::error_code& ec);
  // An Io error in the storage layer's own words, of the kind `ec` has.
  static StorageError io(std::string message, std::error_code ec = {});
  static StorageError serialize(std::string message);

  std::string text() const;
  // NotFound, Corrupt; an Io error has the kind of its system error (`error_kind`),
  // IOError without one; a value the writer refuses is InvalidArgument.
  ErrorCode code() const;
  // The kind and the text, as every layer above carries it.
  operator Error() const { return Error(code(), text()); }  // NOLINT(google-explicit-constructor)
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

// ---- layout (no disk access) ----
inline constexpr std::string_view kSystemDir = ".system";
fs::path system_dir(const fs::path& root);
fs::path config_path(const fs::path& root);
fs::path record_topics_path(const fs::path& root);
fs::path draft_path(const fs::path& root);
fs::path graph_path(const fs::path& root);
fs::path graph_log_path(const fs::path& root);
fs::path topics_dir(const fs::path& root);
fs::path stats_dir(const fs::path& root);

// True for a name that can safely become one path component: not empty, no NUL,
// "/", "\" or ":", and not "." or "..".
bool is_plain_name(std::string_view name);

// `root/summary/{kind}/{period}.md`; kind and period must be plain names.
Result<fs::path> summary_cache_path(const fs::path& root, std::string_view kind, std::string_view period);

// ---- files ----

// The largest data file any reader takes in; a larger one is refused unread.
inline constexpr std::uint64_t kMaxDataFileBytes = std::uint64_t{256} << 20;

// Who may read a written file.
enum class FileMode { Normal, OwnerOnly };

// What a power cut may cost a file. `Data` holds what the user wrote or decided and
// cannot be had again; `Rebuilt` is derived from data files and is written again by
// the next command that derives it (topic pages, the goals and topics indexes,
// statistics snapshots).
enum class Durability { Data, Rebuilt };

// Creates the missing parents, writes the bytes to a uniquely named temporary file
// (`{name}.tmp.{pid}.{n}`) beside the target and renames it over the target, so a
// reader sees the old or the new content, whole. For `Data` the file is flushed to
// disk before the rename and the folder after it, so a save that answered success
// survives a power cut. For `Rebuilt` nothing is flushed per file: the folder is
// flushed once when the outermost `FolderSyncBatch` of this thread ends (at once
// when there is none). On any failure the temporary file is removed and the target
// keeps its former content (a failure of the last flush leaves the new content in
// place). The first write into a folder in this process also removes the temporary
// files there of writers that are gone.
StorageResult<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                                      FileMode mode = FileMode::Normal, Durability durability = Durability::Data);
// Each step that takes a path without a disk goes through `disk_at(path)`
// (storage/disk.h); the forms taking a `Disk&` go through that one, for a file
// outside any workspace whose owner holds the disk.
StorageResult<void> write_file_atomic(Disk& d, const fs::path& path, std::string_view bytes,
                                      FileMode mode = FileMode::Normal, Durability durability = Durability::Data);

// The same with the bytes made in pieces, so that a large file is never whole in
// memory: `produce` hands each piece, in order, to the sink it is given (which
// answers false once a write failed: `produce` may then stop) and answers its own
// message when it cannot make the bytes. That abandons the write like a failed one
// (the target untouched) with a `Serialize` error carrying the message.
using ByteSink = std::function<bool(std::string_view)>;
using ByteProducer = std::function<std::optional<std::string>(const ByteSink&)>;
StorageResult<void> write_file_atomic_from(const fs::path& path, const ByteProducer& produce,
                                           FileMode mode = FileMode::Normal, Durability durability = Durability::Data);
StorageResult<void> write_file_atomic_from(Disk& d, const fs::path& path, const ByteProducer& produce,
                                           FileMode mode = FileMode::Normal, Durability durability = Durability::Data);

// A log file opened for adding lines at its end, made when missing in its existing
// folder and checked like a write; nothing is flushed (see Disk::open_for_append).
StorageResult<std::unique_ptr<WritableFile>> open_for_append(const fs::path& path);
StorageResult<std::unique_ptr<WritableFile>> open_for_append(Disk& d, const fs::path& path);

// Creates a folder and its missing parents; in a workspace's own places (see
// storage/inside.h) only when it resolves inside the workspace and its write lock
// is held.
StorageResult<void> make_folders(const fs::path& dir);
StorageResult<void> make_folders(Disk& d, const fs::path& dir);

// The check `write_file_atomic` makes before it writes into `folder`: in a
// registered workspace's own places the workspace's write lock must have been had.
// (That the folder lies inside the workspace is kept by the disk, in the same step
// as the write: storage/inside.h.)
StorageResult<void> check_workspace_write(const fs::path& folder);

// Removes a file (true) or finds it gone (false), then flushes its folder so the
// removal survives a power cut; checked like a write.
StorageResult<bool> remove_file(const fs::path& path);

// Gathers the folder flushes of `Rebuilt` writes on this thread until the outermost
// batch ends, then flushes each folder once (failures are logged, not answered: the
// files can be derived again). The workspace write lock holds one for its holder.
class FolderSyncBatch {
 public:
  FolderSyncBatch();
  ~FolderSyncBatch();
  FolderSyncBatch(const FolderSyncBatch&) = delete;
  FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;
};

// Removes from one folder (not below it) the temporary files of `write_file_atomic`
// whose writing process is gone. Only names of that pattern are looked at further;
// the listing itself stats nothing. Answers how many it removed.
std::size_t remove_dead_writers_temp_files(const fs::path& dir);
std::size_t remove_dead_writers_temp_files(Disk& d, const fs::path& dir);

// The one reader of every data file: the whole file's bytes, or absent when it
// does not exist. Links are followed; what they lead to must be a regular file of
// at most `kMaxDataFileBytes`. A named pipe, a device or a folder is refused at
// once (the open never blocks), and so is a larger file, without reading it; both
// errors are `Io` and name the file. A file in a workspace's own places reached
// through a link that leads out of the workspace is refused as unreadable.
StorageResult<std::optional<std::string>> read_file_if_exists(const fs::path& path);
StorageResult<std::optional<std::string>> read_file_if_exists(Disk& d, const fs::path& path);
// The same into a buffer the caller keeps between reads (its content replaced, its
// memory used when it has room: a large file read again lands in memory touched
// already): true, or false when the file does not exist.
StorageResult<bool> read_file_into(const fs::path& path, std::string& out);

// `read_file_if_exists`, then the text must be UTF-8 (Corrupt otherwise).
StorageResult<std::optional<std::string>> read_text_if_exists(const fs::path& path);
StorageResult<std::optional<std::string>> read_text_if_exists(Disk& d, const fs::path& path);

// Moves a damaged file out of the way, to `{name}.{tag}-<unix secs>` beside it (with
// ".2", ".3", ... when that name is taken: an earlier copy is never replaced), and
// answers where it went.
StorageResult<fs::path> set_aside(const fs::path& path, std::string_view tag);
StorageResult<fs::path> set_aside(Disk& d, const fs::path& path, std::string_view tag);

// Clears the place of a rebuilt file (graph.json, an index, a topic page) of anything
// that is neither a regular file nor a link: a folder, a named pipe, a socket or a
// device is moved aside like a damaged file (`set_aside`, tag "not-a-file") and a
// warning logged, so the file can be written there and nothing in the way is lost.
// Answers where it went, or none when nothing was in the way.
StorageResult<std::optional<fs::path>> clear_place_for_file(const fs::path& path);

// True for a name `write_file_atomic` gives its temporary files; answers the pid
// of the writer.
std::optional<long> temp_file_writer(std::string_view file_name);

// True when no process has this id (a process of another user still counts).
bool process_is_gone(long pid);

// Creates `.system`, `.system/goals`, `.system/topics`, `.system/stats`, in order;
// refused when one of them leads out of the workspace.
Status ensure_system_dirs(const fs::path& root);

// ---- workspace root ----

// A folder is its own root (unchanged); a regular file stands for its parent. Only
// resolves: a command opens its workspace with `open_workspace_root`
// (storage/inside.h).
Result<fs::path> resolve_workspace_root(std::string_view path_text, Disk& d);

// ---- clock readings ----
std::uint64_t now_millis();
std::string now_secs_string();

}  // namespace tesselog::storage
