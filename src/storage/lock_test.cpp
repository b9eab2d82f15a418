#include "storage/lock.h"
#include "storage/inside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/test_support.h"

namespace tesselog::storage {
namespace {

namespace fs = std::filesystem;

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
        auto guard = tesselog::testing::lock_at(t % 2 ? dir.path() : dir.path() / "." / "");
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
  { auto g = tesselog::testing::lock_at(dir.path()); }
  EXPECT_EQ(logs.count(kWarning), 0u);
  try {
    auto g = tesselog::testing::lock_at(dir.path());
    throw std::runtime_error("mid-chain");
  } catch (const std::runtime_error&) {
  }
  { auto g = tesselog::testing::lock_at(dir.path()); }
  { auto g = tesselog::testing::lock_at(dir.path()); }
  EXPECT_EQ(logs.count(kWarning), 2u);
  EXPECT_EQ(logs.lines().front(), std::string("[warning] tesselog_lib::storage::store: ") + kWarning);
}

TEST(WorkspaceLock, OneRuleForEveryKey) {
  testing::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "w");
  fs::create_directory_symlink(d / "w", d / "link");
  EXPECT_EQ(lock_key("/no/such/folder/x"), fs::path("/no/such/folder/x"));
  EXPECT_EQ(lock_key("/no/such/./folder/../x/"), fs::path("/no/such/x"));
  EXPECT_EQ(lock_key(d / "w" / "." / ""), lock_key(d / "w"));
  EXPECT_EQ(lock_key(d / "link"), lock_key(d / "w"));
  EXPECT_EQ(lock_key(d / "link" / "new.toml"), d / "w" / "new.toml");  // links resolved as far as the path exists
  const auto old = fs::current_path();
  fs::current_path(d);
  EXPECT_EQ(lock_key("w"), lock_key(d / "w"));
  EXPECT_EQ(lock_key(""), lock_key(d));
  fs::current_path(old);
}

// The thread that holds a lock may take it again (a command's step that locks for
// itself); another thread waits until the outermost holder lets go.
TEST(WorkspaceLock, HolderMayTakeItAgainOthersWait) {
  testing::TempDir dir;
  std::atomic<bool> other_in{false};
  std::thread other;
  testing::must_finish_within(std::chrono::seconds(10), "nested take", [&] {
    auto outer = tesselog::testing::lock_at(dir.path());
    std::promise<void> started;
    other = std::thread([&] {
      started.set_value();
      auto g = tesselog::testing::lock_at(dir.path());
      other_in = true;
    });
    started.get_future().wait();
    {
      auto inner = tesselog::testing::lock_at(dir.path() / ".");
      auto file = lock_keyed(LockKind::File, dir.path());  // another kind: another lock
    }
    EXPECT_FALSE(other_in);
  });
  other.join();
  EXPECT_TRUE(other_in);
}

// Across processes: while the lock is held, the lock file is locked for everyone
// else (a second open of it cannot take it); released, it can.
TEST(WorkspaceLock, HoldsAnAdvisoryLockOnTheLockFile) {
  testing::TempDir dir;
  auto try_other = [&] {
    int fd = ::open(write_lock_path(dir.path()).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
  };
  {
    auto g = tesselog::testing::lock_at(dir.path());
    EXPECT_TRUE(fs::is_regular_file(write_lock_path(dir.path())));
    EXPECT_FALSE(try_other());
    { auto nested = tesselog::testing::lock_at(dir.path()); }
    EXPECT_FALSE(try_other());  // a nested release keeps it
  }
  EXPECT_TRUE(try_other());
}

// A lock file that is no regular file (here a folder, with something in it) is
// replaced by a fresh one and locks as usual; when no lock file can be had at all
// (`.system` is a file), every write into the workspace is refused with the reason.
TEST(WorkspaceLock, AnOddLockFileIsReplacedAndNoneMeansNoWrites) {
  testing::TempDir dir;
  testing::write_file(write_lock_path(dir.path()) / "inside.txt", "x");
  {
    testing::LogCapture logs;
    auto g = tesselog::testing::lock_at(dir.path());
    EXPECT_EQ(logs.count("is not a regular file; replacing it"), 1u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(write_lock_path(dir.path()))));
    EXPECT_TRUE(write_file_atomic(dir.path() / ".system" / "todos.json", "{}"));
  }

  testing::TempDir bare;
  testing::write_file(bare.path() / ".system", "not a folder");
  auto g = tesselog::testing::lock_at(bare.path());
  auto w = write_file_atomic(bare.path() / "summary" / "monthly" / "2024-01.md", "x");
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().text().find("写锁"), std::string::npos) << w.error().text();
  EXPECT_FALSE(fs::exists(bare.path() / "summary"));
}

// A take that finds the pid of a holder that is gone in the lock file (it was
// killed holding the lock) removes the temporary files of writers that are gone,
// in every folder the workspace writes; a living writer's, and anything else, stay.
TEST(WorkspaceLock, AStoppedHoldersTakeOverRemovesDeadWritersTemporaryFiles) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  const std::string dead = std::to_string(testing::dead_pid());
  const std::string alive = std::to_string(::getppid());
  const std::vector<fs::path> stale = {
      root / ".system" / ("graph.json.tmp." + dead + ".0"),
      root / ".system" / "topics" / "a" / ("b.md.tmp." + dead + ".7"),
      root / ".system" / "stats" / "snapshots" / ("2025-01-01.json.tmp." + dead + ".2"),
      root / "2025" / "01" / ("2025-01-05-x.md.tmp." + dead + ".3"),
      root / "summary" / "monthly" / ("2025-01.md.tmp." + dead + ".1"),
  };
  const std::vector<fs::path> kept = {
      root / ".system" / ("todos.json.tmp." + alive + ".0"),
      root / ".system" / ("todos.json.tmp." + std::to_string(::getpid()) + ".4"),
      root / ".system" / "graph.json",
      root / "notes" / ("a.md.tmp." + dead + ".3"),  // not a folder the workspace writes
      root / "2025" / ("x.md.tmp." + dead + ".3"),
  };
  for (const auto& p : stale) testing::write_file(p, "x");
  for (const auto& p : kept) testing::write_file(p, "x");
  testing::write_file(write_lock_path(root), dead + "\n");
  {
    auto g = tesselog::testing::lock_at(root);
    EXPECT_EQ(testing::read_file(write_lock_path(root)), std::to_string(::getpid()) + "\n");
  }
  EXPECT_EQ(testing::read_file(write_lock_path(root)), "");  // let go cleanly
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// Any other take lists no folder: not the first in a process, not one after a clean
// hand-over, and not one whose lock file names a living process (a reused pid).
TEST(WorkspaceLock, OtherTakesLookForNothing) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  const fs::path stale = root / ".system" / ("todos.json.tmp." + std::to_string(testing::dead_pid()) + ".0");
  testing::write_file(stale, "x");
  for (const std::string& mark : std::vector<std::string>{"", "", std::to_string(::getppid()) + "\n", "not a pid\n"}) {
    testing::write_file(write_lock_path(root), mark);
    { auto g = tesselog::testing::lock_at(root); }
    EXPECT_TRUE(fs::exists(stale)) << mark;
  }
}

// A hard link planted in the lock file's place: the file it leads to keeps its
// content, and the lock still works across processes.
TEST(WorkspaceLock, ALockFileWithAnotherNameIsReplacedNotWritten) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  const fs::path precious = root / "precious.txt";
  testing::write_file(precious, "keep me\n");
  fs::create_directories(root / ".system");
  fs::create_hard_link(precious, write_lock_path(root));
  {
    auto g = tesselog::testing::lock_at(root);
    EXPECT_EQ(fs::hard_link_count(write_lock_path(root)), 1u);
    int fd = ::open(write_lock_path(root).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);  // held by this take
    ::close(fd);
  }
  EXPECT_EQ(testing::read_file(precious), "keep me\n");
  EXPECT_EQ(fs::hard_link_count(precious), 1u);
}

}  // namespace
}  // namespace tesselog::storage
