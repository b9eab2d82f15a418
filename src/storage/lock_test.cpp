#include "storage/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_support.h"

namespace tesselog::storage {
namespace {

constexpr const char* kWarning = "[storage] write lock was poisoned (recovered); a prior command panicked mid-chain";

TEST(WorkspaceLock, SerialisesHoldersOfOneWorkspace) {
  testing::TempDir dir;
  int counter = 0;
  std::atomic<int> overlaps{0};
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The same folder by another spelling maps to the same lock.
        auto guard = lock_workspace(t % 2 ? dir.path() : dir.path() / "." / "");
        if (++inside > 1) ++overlaps;
        ++counter;
        --inside;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(counter, 800);
}

TEST(WorkspaceLock, HolderLeavingByExceptionMarksItBrokenForever) {
  testing::TempDir dir;
  testing::LogCapture logs;
  { auto g = lock_workspace(dir.path()); }
  EXPECT_EQ(logs.count(kWarning), 0u);
  try {
    auto g = lock_workspace(dir.path());
    throw std::runtime_error("mid-chain");
  } catch (const std::runtime_error&) {
  }
  { auto g = lock_workspace(dir.path()); }
  { auto g = lock_workspace(dir.path()); }
  EXPECT_EQ(logs.count(kWarning), 2u);
  EXPECT_EQ(logs.lines().front(), std::string("[warning] tesselog_lib::storage::store: ") + kWarning);
}

TEST(WorkspaceLock, KeyFallsBackToThePathWhenNotCanonicalisable) {
  EXPECT_EQ(canonical_workspace_key("/no/such/folder/x"), std::filesystem::path("/no/such/folder/x"));
}

}  // namespace
}  // namespace tesselog::storage
