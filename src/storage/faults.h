// Disk faults on demand, for tests only: the storage layer's writes and reads can be
// made to fail with a chosen errno, to show that every caller answers the error and
// leaves each file whole. Nothing outside a test program arms them (no switch, no
// environment variable); unarmed, each write step costs one relaxed atomic load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tesselog::storage::faults {

// The steps of a write, in the order `write_file_atomic` takes them; moving a file
// aside (`set_aside`) is a Rename step too; removing a file (`remove_file`) is an
// Unlink step followed by a SyncFolder step.
enum class Step { Create, Write, Sync, Rename, SyncFolder, Unlink };

// Makes the `n`th write step from now (1-based, over every file written) fail with
// `error`; every later step runs normally.
void fail_nth_step(std::uint64_t n, int error);

// Counts write steps from now without failing any (to learn how many a change takes);
// each step is also kept with the file (or, for SyncFolder, the folder) it was for.
void count_steps();

struct StepTaken {
  Step step;
  std::filesystem::path target;
};
// The steps seen since `count_steps` or `fail_nth_step`, in order.
std::vector<StepTaken> steps_taken();

// Makes every read of `path` (as spelt by the caller, or its canonical form) fail
// with `error` until cleared.
void fail_reads_of(const std::filesystem::path& path, int error);

// How many write steps ran (or failed) since the faults were last cleared.
std::uint64_t steps_seen();

// Whether the planned step fault has fired.
bool step_fault_fired();

// Disarms every fault and resets the step count.
void clear();

// Clears the faults when it goes, so a failing test leaves none armed.
class Scope {
 public:
  Scope() { clear(); }
  ~Scope() { clear(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// ---- used by the storage layer ----

// The errno planned for this step on `target` (and counts it), or 0.
int take_step(Step step, const std::filesystem::path& target);
// The errno planned for reading `path`, or 0.
int read_fault(const std::filesystem::path& path);
// True while any fault is armed; the cheap test the storage layer makes first.
bool armed();

}  // namespace tesselog::storage::faults
