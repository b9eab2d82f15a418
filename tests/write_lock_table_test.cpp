// Every command that writes a workspace holds its write lock, in every mode: each
// row of the mode table (support/write_lock_table.h) runs through each runner here,
// in this program against another holder of the lock, and on the in-memory disk
// that records every change made without it. (The runner across processes is in
// data_safety_test.cpp, with the tests that start processes.)
#include "support/write_lock_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "storage/disk.h"
#include "storage/lock.h"
#include "storage/memory_disk.h"
#include "support/fake_provider.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;
using namespace std::chrono_literals;

// A mode's workspace on an in-memory disk of its own, on which its commands run;
// every change of its files made without its write lock is recorded.
class MemoryModeWorkspace final : public ModeWorkspace {
 public:
  MemoryModeWorkspace() : root_("/lock-table-" + std::to_string(next_++)), use_(mem_) {
    (void)mem_.make_folders(root_);
    mem_.watch_locks(root_);
  }
  fs::path root() const override { return root_; }
  storage::Disk& disk() { return mem_; }
  void put(const std::string& rel, const std::string& bytes) override { mem_.put(root_ / rel, bytes); }
  std::optional<std::string> read(const std::string& rel) override {
    auto all = mem_.files(root_);
    auto it = all.find(root_ / rel);
    if (it == all.end()) return std::nullopt;
    return it->second;
  }
  void remove(const std::string& rel) override { (void)mem_.unlink(root_ / rel); }
  std::map<std::string, std::string> files() override {
    std::map<std::string, std::string> out;
    for (auto& [path, bytes] : mem_.files(root_)) {
      std::string rel = path.lexically_relative(root_).string();
      if (rel != kModelCallLog) out[std::move(rel)] = std::move(bytes);
    }
    return out;
  }
  // The files changed without the lock, the model call log aside.
  std::vector<fs::path> changes_without_lock() {
    std::vector<fs::path> out;
    for (auto& path : mem_.changes_without_lock()) {
      if (path != root_ / kModelCallLog) out.push_back(std::move(path));
    }
    return out;
  }

 private:
  static inline std::atomic<int> next_{0};
  fs::path root_;
  storage::MemoryDisk mem_;
  storage::DiskScope use_;
};

TEST(WriteLockTable, EveryWritingCommandOfTheTableHasItsModes) {
  const auto writers = workspace_writers();
  std::set<std::string> with_modes;
  for (const auto& m : write_modes()) {
    with_modes.insert(m.command);
    EXPECT_NE(std::ranges::find(writers, m.command), writers.end())
        << m.name() << ": the table does not say this command writes a workspace";
  }
  for (const auto& w : writers) EXPECT_TRUE(with_modes.contains(w)) << w << " writes, but has no mode in the table";
}

std::atomic<int> g_table_lock_waits{0};

// While another holder in this program has the write lock, each mode waits for it,
// answers nothing and changes no file; once the holder lets go, it runs to the end
// and changes what it is for.
TEST(WriteLockTable, EveryModeWaitsForAnotherHolderInThisProgram) {
  TempHome home;
  storage::set_lock_wait_observer_for_testing([] { g_table_lock_waits.fetch_add(1); });
  struct Reset {
    ~Reset() { storage::set_lock_wait_observer_for_testing(nullptr); }
  } reset;
  for (const auto& m : write_modes()) {
    FolderModeWorkspace ws;
    std::optional<FakeProvider> provider;
    const Json args = prepare_mode(m, ws, provider);
    const auto before = ws.files();
    std::future<Result<Json>> answer;
    {
      auto held = tesselog::testing::lock_at(ws.root());
      const int waits = g_table_lock_waits.load();
      answer = std::async(std::launch::async, [&m, args] { return call(m.command, args); });
      // The command either waits at the lock (seen by the observer) or, wrongly,
      // answers without it; either ends this bounded wait. No ASSERT here: the
      // lock must be let go whatever happens.
      EXPECT_TRUE(wait_until(
          [&] { return g_table_lock_waits.load() > waits || answer.wait_for(0s) == std::future_status::ready; }, 120s))
          << m.name() << " neither waited nor answered";
      EXPECT_GT(g_table_lock_waits.load(), waits) << m.name() << " never waited for the lock";
      EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout)
          << m.name() << " answered while another held the lock";
      EXPECT_EQ(changed_files(before, ws.files()), std::vector<std::string>{})
          << m.name() << " changed files while another held the lock";
    }
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready) << m.name() << " hung after the lock was let go";
    auto r = answer.get();
    EXPECT_TRUE(r) << m.name() << ": " << (r ? std::string() : r.error().message);
    EXPECT_FALSE(changed_files(before, ws.files()).empty()) << m.name() << " changed no file";
  }
}

// On the in-memory disk each mode makes every one of its file changes while it
// holds the write lock (no gap between its steps lets another writer in).
TEST(WriteLockTable, EveryModeChangesFilesOnlyUnderTheLockInMemory) {
  TempHome home;
  for (const auto& m : write_modes()) {
    MemoryModeWorkspace ws;
    std::optional<FakeProvider> provider;
    const Json args = prepare_mode(m, ws, provider);
    const auto before = ws.files();
    const std::size_t earlier = ws.changes_without_lock().size();
    auto r = call(m.command, args, ws.disk());
    EXPECT_TRUE(r) << m.name() << ": " << (r ? std::string() : r.error().message);
    const auto unlocked = ws.changes_without_lock();
    EXPECT_EQ(std::vector<fs::path>(unlocked.begin() + static_cast<std::ptrdiff_t>(earlier), unlocked.end()),
              std::vector<fs::path>{})
        << m.name() << " wrote without the lock";
    EXPECT_FALSE(changed_files(before, ws.files()).empty()) << m.name() << " changed no file";
  }
}

}  // namespace
}  // namespace tesselog::testing
