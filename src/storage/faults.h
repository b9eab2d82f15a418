// Disk faults on demand, for tests only: the storage layer's writes and reads can be
// made to fail with a chosen errno, to show that every caller answers the error and
// leaves each file whole. A `FaultDisk` stands in front of another disk (the real
// one, or an in-memory one) and fails the step it was told to; a test owns it and
// opens its workspaces on it (`Scope`), or hands it to the context its commands
// run in. Nothing outside a test program makes one (no switch, no environment
// variable).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "storage/disk.h"
#include "storage/inside.h"

namespace tesselog::storage::faults {

// The steps of a write, in the order `write_file_atomic` takes them; moving a file
// aside (`set_aside`) is a Rename step too; removing a file (`remove_file`) is an
// Unlink step followed by a SyncFolder step; adding to the end of a log is a Write step.
enum class Step { Create, Write, Sync, Rename, SyncFolder, Unlink };

struct StepTaken {
  Step step;
  std::filesystem::path target;
};

// Stands in front of `inner` and fails the planned step. A step's target is the file
// written (not its temporary file), the file moved aside, the file removed, or the
// folder flushed; removing a temporary file after a failed write is no step.
class FaultDisk final : public Disk {
 public:
  explicit FaultDisk(Disk& inner) : inner_(inner) {}

  // The `n`th write step from now (1-based, over every file written) fails with
  // `error`, and so does every later one when `and_later` (the process is gone from
  // there on); the count starts afresh.
  void fail_nth_step(std::uint64_t n, int error, bool and_later = false);
  // Counts write steps from now without failing any (to learn how many a change
  // takes); each step is kept with the file (or, for SyncFolder, the folder) it was for.
  void count_steps() { fail_nth_step(0, 0); }
  // Every read of `path` (as spelt by the caller, or its canonical form) fails with
  // `error` until cleared.
  void fail_reads_of(const std::filesystem::path& path, int error);
  // How many write steps ran (or failed) since the count started.
  std::uint64_t steps_seen();
  // The steps seen since `count_steps` or `fail_nth_step`, in order.
  std::vector<StepTaken> steps_taken();
  // Whether the planned step fault has fired.
  bool step_fault_fired();
  // Disarms every fault and resets the step count.
  void clear();
  // Calls `watch` with each write step from now, on the thread taking it, before the
  // step runs and outside this disk's own lock (so it may wait); empty stops it.
  void watch_steps(std::function<void(const StepTaken&)> watch);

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
  bool root_handles() const override;

  // The errno planned for this step on `target` (and counts it), or 0.
  int take_step(Step step, const fs::path& target);

 private:
  Disk& inner_;
  std::mutex mutex_;
  std::uint64_t seen_ = 0;
  std::uint64_t fail_at_ = 0;  // 0: no step fault
  bool and_later_ = false;
  int step_error_ = 0;
  bool fired_ = false;
  std::vector<StepTaken> taken_;
  std::map<fs::path, int> reads_;
  std::function<void(const StepTaken&)> watch_;
};

// A fault disk in front of the machine's own for a test on this thread: the
// workspaces in this thread's scope when it is made, and those it `open`s later,
// are opened on it and put in scope until it goes, so every step on their files
// taken here goes through it (a command run here in a context with `disk()` too).
// Nothing is armed until the test arms it, and nothing stays armed after it.
class Scope {
 public:
  Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  // The folder at `root` opened on this disk and put in scope too.
  void open(const std::filesystem::path& root);
  FaultDisk& disk() { return disk_; }
  FaultDisk* operator->() { return &disk_; }

 private:
  FaultDisk disk_;
  std::vector<WorkspaceScope> held_;
};

}  // namespace tesselog::storage::faults
