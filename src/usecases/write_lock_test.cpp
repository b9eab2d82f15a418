// A use case that changes a workspace holds its write lock: while another holder
// has it, the use case waits and no file of the workspace changes; once the holder
// lets go, it runs to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "storage/lock.h"
#include "support/test_support.h"
#include "usecases/catchup.h"
#include "usecases/goals.h"
#include "usecases/records.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;

// Every file of the workspace but the lock's own, with its bytes.
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == "write.lock") continue;
    out[fs::relative(e.path(), root).string()] = testing::read_file(e.path());
  }
  return out;
}

std::atomic<int> waits{0};

// The catch-up run changes a workspace outside the command table (the
// catchup_runner program): it waits for another holder and changes no file of the
// workspace until it has the lock, then runs to the end. (Every command of the
// table is checked in each of its modes in tests/write_lock_table_test.cpp.)
TEST(UseCaseWriteLock, TheCatchUpWaitsForAnotherHolder) {
  testing::TempHome home;
  testing::TempDir dir;
  const Workspace ws = *open_workspace(dir.path().string(), storage::real_disk());
  ASSERT_TRUE(create_goal(ws, "G"));
  journal::Record r;
  r.date = "2024-05-01";
  r.time = "09:30";
  r.title = "周报";
  r.goal = "G";
  ASSERT_TRUE(save_record(ws, r));
  storage::set_lock_wait_observer_for_testing([] { ++waits; });
  waits = 0;
  std::string error = "never ran";
  std::thread worker;
  {
    auto guard = lock(ws);
    const auto before = files_of(ws.root);
    worker = std::thread([&] {
      // Its last step, the self-check, finds the goal lines that saving records
      // added (this workspace was not built from documents): the run got to the end.
      auto done = catch_up({.root = ws.root.string()});
      error = done || done.error().assertion ? std::string() : done.error().message;
    });
    // No ASSERT here: the worker must be joined whatever happens.
    EXPECT_TRUE(testing::wait_until([] { return waits.load() > 0; })) << "the catch-up never waited";
    EXPECT_EQ(files_of(ws.root), before) << "the catch-up changed files while another held the lock";
  }
  worker.join();
  EXPECT_EQ(error, "");
  storage::set_lock_wait_observer_for_testing(nullptr);
}

}  // namespace
}  // namespace tesselog::usecases
