// The storage rules on the in-memory disk: what a power cut or a stopped process
// leaves of a write at each of its steps, and the write lock between processes.
// These are the fast twins of the data-safety tests that start processes.
#include "storage/memory_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "storage/faults.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::storage {
namespace {

const fs::path kRoot = "/ws";

// The workspace opened on `d`, as a command opens it, in scope while the value lives.
WorkspaceScope opened_on(Disk& d) {
  auto ws = OpenedWorkspace::open(kRoot, d);
  EXPECT_TRUE(ws) << ws.error().text();
  return WorkspaceScope(ws ? *ws : nullptr);
}

// One write of `path` from `old_bytes` to "new", stopped for good at step `n`
// (none when 0), then, when `power_cut`, a crash. Answers what the write said and
// what the file holds after (absent as nullopt).
struct Outcome {
  bool answered_ok;
  std::optional<std::string> left;
  std::uint64_t steps;
};
Outcome write_stopped_at(std::uint64_t n, bool power_cut, Durability durability) {
  MemoryDisk mem;
  mem.put(kRoot / ".system" / "todos.json", "old");
  faults::FaultDisk faults(mem);
  DiskScope use(faults);
  const WorkspaceScope opened = opened_on(faults);
  faults.fail_nth_step(n, EIO, /*and_later=*/true);
  const bool ok = static_cast<bool>(write_file_atomic(kRoot / ".system" / "todos.json", "new", FileMode::Normal,
                                                      durability));
  const std::uint64_t steps = faults.steps_seen();
  faults.clear();
  if (power_cut) mem.crash();
  auto left = mem.read(kRoot / ".system" / "todos.json");
  return {ok, left ? *left : std::nullopt, steps};
}

// A data write stopped (or cut off by a power cut) at any step leaves the old or
// the new content, whole; one that answered success keeps the new content through
// a power cut.
TEST(MemoryDiskTwin, DataWriteStoppedAtAnyStepIsOldOrNewEvenAfterAPowerCut) {
  const std::uint64_t steps = write_stopped_at(0, false, Durability::Data).steps;
  ASSERT_EQ(steps, 5u);  // create, write, flush, rename, folder flush
  for (std::uint64_t n = 0; n <= steps; ++n) {
    for (const bool power_cut : {false, true}) {
      const auto what = "stopped at step " + std::to_string(n) + (power_cut ? ", then a power cut" : "");
      const Outcome o = write_stopped_at(n, power_cut, Durability::Data);
      ASSERT_TRUE(o.left) << what;
      EXPECT_TRUE(*o.left == "old" || *o.left == "new") << what << ": left \"" << *o.left << "\"";
      if (o.answered_ok) {
        EXPECT_EQ(*o.left, "new") << what << ": a success was lost";
      }
    }
  }
}

// A rebuilt file is not flushed: a power cut may cost it, but a stopped process
// leaves it old or new, never part of either.
TEST(MemoryDiskTwin, RebuiltWriteStoppedAtAnyStepIsOldOrNew) {
  const std::uint64_t steps = write_stopped_at(0, false, Durability::Rebuilt).steps;
  ASSERT_EQ(steps, 4u);  // create, write, rename, folder flush
  for (std::uint64_t n = 0; n <= steps; ++n) {
    const Outcome o = write_stopped_at(n, false, Durability::Rebuilt);
    ASSERT_TRUE(o.left) << n;
    EXPECT_TRUE(*o.left == "old" || *o.left == "new") << n << ": left \"" << *o.left << "\"";
  }
}

// A removal that answered success survives a power cut; a failed one keeps the file.
TEST(MemoryDiskTwin, RemovalSurvivesAPowerCut) {
  for (std::uint64_t n = 0; n <= 2; ++n) {
    MemoryDisk mem;
    const fs::path file = kRoot / ".system" / "draft.md";
    mem.put(file, "草稿");
    faults::FaultDisk faults(mem);
    DiskScope use(faults);
    const WorkspaceScope opened = opened_on(faults);
    faults.fail_nth_step(n, EIO, true);
    const auto removed = remove_file(file);
    mem.crash();
    if (removed) {
      EXPECT_FALSE(mem.entry_exists(file)) << n;
    } else {
      EXPECT_TRUE(mem.entry_exists(file)) << n;
    }
  }
}

// While another process holds a workspace's write lock, a writer here waits for it
// and changes nothing until it has it.
TEST(MemoryDiskTwin, AWriterWaitsForTheLockAnotherProcessHolds) {
  MemoryDisk mem;
  DiskScope use(mem);
  ASSERT_FALSE(mem.make_folders(kRoot));
  mem.watch_locks(kRoot);
  std::unique_ptr<HeldLock> other;
  {
    MemoryDisk::AsProcess p(1);
    other = std::move(*mem.lock_workspace_file(kRoot));
  }
  std::thread writer([&mem] {
    const DiskScope in_thread(mem);
    auto guard = tesselog::testing::lock_at(kRoot);
    EXPECT_TRUE(write_file_atomic(system_dir(kRoot) / "todos.json", "[]"));
  });
  mem.wait_for_waiters(kRoot, 1);
  EXPECT_FALSE(mem.entry_exists(system_dir(kRoot) / "todos.json"));
  other.reset();
  writer.join();
  EXPECT_TRUE(mem.entry_exists(system_dir(kRoot) / "todos.json"));
  EXPECT_EQ(mem.changes_without_lock(), std::vector<fs::path>{});
}

// A write with no lock at all is seen.
TEST(MemoryDiskTwin, AChangeWithoutTheLockIsRecorded) {
  MemoryDisk mem;
  DiskScope use(mem);
  ASSERT_FALSE(mem.make_folders(kRoot));
  mem.watch_locks(kRoot);
  const WorkspaceScope opened = opened_on(mem);
  ASSERT_TRUE(write_file_atomic(system_dir(kRoot) / "todos.json", "[]"));
  EXPECT_FALSE(mem.changes_without_lock().empty());
}

// The stopped holder's temporary files are removed by the next take of the lock,
// as on the real disk.
TEST(MemoryDiskTwin, TheNextTakeRemovesAStoppedHoldersTemporaryFiles) {
  MemoryDisk mem;
  DiskScope use(mem);
  const long gone = 999'999'999 / 10;  // no such process
  ASSERT_TRUE(process_is_gone(gone));
  mem.put(kRoot / "2025" / "03" / ("2025-03-03-x.md.tmp." + std::to_string(gone) + ".0"), "half");
  {
    auto held = mem.lock_workspace_file(kRoot);
    ASSERT_TRUE(held);
    (*held)->set_mark(gone);
    mem.stop_process(0);  // the holder is gone without letting go
  }
  { auto guard = tesselog::testing::lock_at(kRoot); }
  EXPECT_EQ(mem.files(kRoot).size(), 0u);
}

}  // namespace
}  // namespace tesselog::storage
