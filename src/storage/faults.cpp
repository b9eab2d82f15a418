/*
 * FaultDisk forwards every call to the inner disk, but each write step first goes through
 * `take_step`, which counts it under the mutex, records it with its target and returns the planned
 * errno once the count reaches `fail_at_`. Files from `create_new` and `open_for_append` are
 * wrapped in `FaultFile`, so their appends and syncs are counted and can fail too. Reads fail from
 * the `reads_` table, keyed by the path's resolved form. `Scope` holds a fault disk over the
 * machine's disk and reopens on it each workspace of this thread's scope.
 */
#include "storage/faults.h"

namespace tesselog::storage::faults {
namespace {

// The file a temporary file of `write_file_atomic` stands for, or `path` itself.
fs::path written_file(const fs::path& path) {
  const std::string name = path.filename().native();
  if (!temp_file_writer(name)) return path;
  // The name cut before its last ".tmp.", so `notes.md.tmp.42` stands for `notes.md`.
  const std::string stem = name.substr(0, name.rfind(".tmp."));
  return path.parent_path() / stem;
}

std::error_code error_of(int e) { return {e, std::generic_category()}; }

class FaultFile final : public WritableFile {
 public:
  FaultFile(FaultDisk& disk, std::unique_ptr<WritableFile> inner, fs::path target)
      : disk_(disk), inner_(std::move(inner)), target_(std::move(target)) {}
  std::error_code append(std::string_view bytes) override {
    // The step is taken before the inner append, so a failed step writes nothing.
    if (const int e = disk_.take_step(Step::Write, target_)) return error_of(e);
    return inner_->append(bytes);
  }
  std::error_code sync() override {
    if (const int e = disk_.take_step(Step::Sync, target_)) return error_of(e);
    return inner_->sync();
  }
  // Closing is no step: it is never counted and never fails here.
  std::error_code close() override { return inner_->close(); }

 private:
  FaultDisk& disk_;
  std::unique_ptr<WritableFile> inner_;
  fs::path target_;
};

}  // namespace

void FaultDisk::fail_nth_step(std::uint64_t n, int error, bool and_later) {
  std::lock_guard g(mutex_);
  // The count restarts, so `n` is counted from this call on.
  seen_ = 0;
  taken_.clear();
  fail_at_ = n;
  and_later_ = and_later;
  step_error_ = error;
  fired_ = false;
}

void FaultDisk::fail_reads_of(const fs::path& path, int error) {
  // Resolved before taking the lock, since it reaches the inner disk; an empty answer keys the
  // path as spelt.
  const fs::path real = inner_.real_path(path, false);
  std::lock_guard g(mutex_);
  reads_[real.empty() ? path : real] = error;
}

std::uint64_t FaultDisk::steps_seen() {
  std::lock_guard g(mutex_);
  return seen_;
}

std::vector<StepTaken> FaultDisk::steps_taken() {
  std::lock_guard g(mutex_);
  return taken_;
}

bool FaultDisk::step_fault_fired() {
  std::lock_guard g(mutex_);
  return fired_;
}

void FaultDisk::clear() {
  std::lock_guard g(mutex_);
  seen_ = 0;
  taken_.clear();
  fail_at_ = 0;
  and_later_ = false;
  step_error_ = 0;
  fired_ = false;
  reads_.clear();
}

void FaultDisk::watch_steps(std::function<void(const StepTaken&)> watch) {
  std::lock_guard g(mutex_);
  watch_ = std::move(watch);
}

int FaultDisk::take_step(Step step, const fs::path& target) {
  std::function<void(const StepTaken&)> watch;
  int error = 0;
  {
    std::lock_guard g(mutex_);
    ++seen_;
    taken_.push_back({step, target});
    // Copied under the lock and called after it is released, so a watcher may block without
    // holding `mutex_`.
    watch = watch_;
    // With `fail_at_` = 3, steps 1 and 2 pass and step 3 fails; step 4 passes unless `and_later_`,
    // which fails 4 and every later one. A zero `fail_at_` fails nothing.
    if (fail_at_ != 0 && seen_ >= fail_at_ && (seen_ == fail_at_ || and_later_)) {
      fired_ = true;
      error = step_error_;
    }
  }
  if (watch) watch({step, target});
  return error;
}

std::error_code FaultDisk::stat(const fs::path& path, FileInfo& out, bool follow) {
  return inner_.stat(path, out, follow);
}
std::error_code FaultDisk::list(const fs::path& dir, std::vector<DirEntry>& out) { return inner_.list(dir, out); }
fs::path FaultDisk::real_path(const fs::path& path, bool whole) { return inner_.real_path(path, whole); }

StorageResult<std::optional<std::string>> FaultDisk::read(const fs::path& path) {
  int error = 0;
  {
    std::lock_guard g(mutex_);
    // Resolving is skipped entirely while no read fault is armed.
    if (!reads_.empty()) {
      const fs::path real = inner_.real_path(path, false);
      auto it = reads_.find(real.empty() ? path : real);
      if (it != reads_.end()) error = it->second;
    }
  }
  if (error != 0) return std::unexpected(StorageError::io(error_of(error)));
  return inner_.read(path);
}

std::expected<std::unique_ptr<WritableFile>, std::error_code> FaultDisk::create_new(const fs::path& path,
                                                                                     FileMode mode) {
  const fs::path target = written_file(path);
  if (const int e = take_step(Step::Create, target)) return std::unexpected(error_of(e));
  auto file = inner_.create_new(path, mode);
  // An inner failure is returned unwrapped, though the Create step was already counted.
  if (!file) return file;
  return std::make_unique<FaultFile>(*this, std::move(*file), target);
}

std::expected<std::unique_ptr<WritableFile>, std::error_code> FaultDisk::open_for_append(const fs::path& path) {
  // Opening a log is no step; only its appends are, through the wrapper.
  auto file = inner_.open_for_append(path);
  if (!file) return file;
  return std::make_unique<FaultFile>(*this, std::move(*file), path);
}

std::error_code FaultDisk::rename(const fs::path& from, const fs::path& to) {
  // A write's rename is for the file written; a move aside for the file moved.
  const bool publishes = written_file(from) != from;
  if (const int e = take_step(Step::Rename, publishes ? to : from)) return error_of(e);
  return inner_.rename(from, to);
}

std::error_code FaultDisk::unlink(const fs::path& path) {
  // Removing a temporary file after a failed write is neither counted nor failed.
  if (written_file(path) == path) {
    if (const int e = take_step(Step::Unlink, path)) return error_of(e);
  }
  return inner_.unlink(path);
}

std::error_code FaultDisk::sync_folder(const fs::path& dir) {
  if (const int e = take_step(Step::SyncFolder, dir)) return error_of(e);
  return inner_.sync_folder(dir);
}

std::error_code FaultDisk::make_folders(const fs::path& dir) { return inner_.make_folders(dir); }
std::error_code FaultDisk::remove_folder(const fs::path& dir) { return inner_.remove_folder(dir); }
std::size_t FaultDisk::remove_in_folder(const fs::path& dir, const std::function<bool(std::string_view)>& which) {
  return inner_.remove_in_folder(dir, which);
}
// Forwarded so a workspace opened here holds its root the same way as on the inner disk.
bool FaultDisk::root_handles() const { return inner_.root_handles(); }

std::expected<std::unique_ptr<HeldLock>, std::string> FaultDisk::lock_workspace_file(const OpenedWorkspace& ws) {
  return inner_.lock_workspace_file(ws);
}

Scope::Scope() : disk_(real_disk()) {
  // Each workspace already in scope is reopened on the fault disk, putting its steps through it.
  for (const auto& ws : workspaces_in_scope()) open(ws->root());
}

void Scope::open(const std::filesystem::path& root) {
  auto opened = OpenedWorkspace::open(root, disk_);
  // A root that cannot be opened is skipped without a word.
  if (opened) held_.emplace_back(std::move(*opened));
}

}  // namespace tesselog::storage::faults
