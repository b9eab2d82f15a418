/*
 * Tests of the workspace usage counters on a real temporary folder. Reading accepts missing or
 * unknown keys but reads any flawed value as four zeros. A raise rewrites all four keys and moves
 * a flawed or unreadable file aside before starting again from zeros. When the file cannot be
 * moved, the raise fails and the file stays. Counts saturate instead of wrapping, and raises from
 * many threads under the write lock lose no count.
 */
#include "storage/metrics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "storage/faults.h"
#include "storage/store.h"
#include "util/clock.h"
#include "support/test_support.h"

namespace tesselog::storage {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Metrics, MissingFileIsZerosAndNothingIsWritten) {
  TempDir dir;
  EXPECT_EQ(load_metrics(dir.path()), Metrics{});
  // The folder stays empty because load_metrics creates no `.system` folders, unlike a raise.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Metrics, LenientKeysStrictValues) {
  // Unknown keys are ignored, even when repeated. Any flaw reads as four zeros: a negative,
  // fractional, 1.0, string, null or over-64-bit value, a repeated known key, trailing text, more
  // than four array items, or bytes that are not valid UTF-8.
  struct Case {
    const char* text;
    Metrics expected;
  } cases[] = {
      {R"({"records": 5})", {5, 0, 0, 0}},
      {R"({"graphEdits": 2, "records": 1, "other": "x", "other": 1})", {1, 0, 0, 2}},
      {R"([3, 1])", {3, 1, 0, 0}},
      {R"([])", {}},
      {R"({"records": 18446744073709551615})", {UINT64_MAX, 0, 0, 0}},
      {R"({"records": 5, "graphEdits": -1})", {}},
      {R"({"records": 5, "graphEdits": 1.5})", {}},
      {R"({"records": 5, "graphEdits": 1.0})", {}},
      {R"({"records": 5, "graphEdits": "1"})", {}},
      {R"({"records": 5, "graphEdits": null})", {}},
      {R"({"records": 5, "records": 6})", {}},
      {R"({"records": 5} x)", {}},
      {R"([1, 2, 3, 4, 5])", {}},
      {R"({"records": 18446744073709551616})", {}},
      {"null", {}},
      {"", {}},
      {"{\"records\": 5, \"x\": \"\xff\"}", {}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so no earlier file affects the next read.
    TempDir dir;
    write_file(metrics_path(dir.path()), c.text);
    EXPECT_EQ(load_metrics(dir.path()), c.expected) << c.text;
  }
}

TEST(Metrics, RaiseRewritesAllFourKeys) {
  TempDir dir;
  write_file(metrics_path(dir.path()), R"({"extra": true, "records": 5})");
  // records 5 is kept and "extra" is dropped; the file is rewritten with keys in metrics_to_json
  // order.
  ASSERT_TRUE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::GraphEdits));
  EXPECT_EQ(read_file(metrics_path(dir.path())),
            "{\n  \"records\": 5,\n  \"organizeCalls\": 0,\n  \"organizeAdopted\": 0,\n  \"graphEdits\": 1\n}");

  // A flawed file is moved aside, then replaced by zeros plus the raise.
  {
    // The fixed clock makes the set-aside name end in 1700000000, as checked below.
    clock::ScopedFixedClock fixed(clock::TimePoint(std::chrono::seconds(1700000000)));
    testing::LogCapture logs;
    write_file(metrics_path(dir.path()), R"({"records": 9, "graphEdits": -1})");
    ASSERT_TRUE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::Records));
    EXPECT_EQ(load_metrics(dir.path()), (Metrics{1, 0, 0, 0}));
    const auto aside = storage::system_dir(dir.path()) / "metrics.json.bad-1700000000";
    EXPECT_EQ(read_file(aside), R"({"records": 9, "graphEdits": -1})");
    EXPECT_EQ(logs.count("[metrics] metrics.json is unreadable (文件损坏（解析失败）: "), 1u);
    std::filesystem::remove(aside);
  }

  // raise_metrics adds every field in one step: {1,0,0,0} plus {0,1,1,0} gives {1,1,1,0}.
  ASSERT_TRUE(raise_metrics(tesselog::testing::lock_at(dir.path()), Metrics{0, 1, 1, 0}));
  EXPECT_EQ(load_metrics(dir.path()), (Metrics{1, 1, 1, 0}));

  // add returns UINT64_MAX when a > UINT64_MAX - b, so UINT64_MAX + 1 stays UINT64_MAX.
  write_file(metrics_path(dir.path()), R"({"records": 18446744073709551615})");
  ASSERT_TRUE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::Records));
  EXPECT_EQ(load_metrics(dir.path()).records, UINT64_MAX);  // saturates, never wraps to 0
}

TEST(Metrics, FirstRaiseCreatesTheSystemFolders) {
  TempDir dir;
  ASSERT_TRUE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::OrganizeCalls));
  for (auto sub : {"goals", "topics", "stats"}) {
    EXPECT_TRUE(std::filesystem::is_directory(storage::system_dir(dir.path()) / sub)) << sub;
  }
  EXPECT_EQ(load_metrics(dir.path()), (Metrics{0, 1, 0, 0}));
}

TEST(Metrics, SaveFailureText) {
  TempDir dir;
  // A folder at the file's own path makes the atomic write fail with an IO error.
  std::filesystem::create_directories(metrics_path(dir.path()) / "x");
  auto r = save_metrics(dir.path(), Metrics{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("写入 metrics 失败: IO 错误: ")) << r.error();
  // The raise fails too: load_for_raise finds no regular file there, so it moves nothing aside and
  // returns Corrupt.
  EXPECT_FALSE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::Records));
}

// A metrics file that cannot be read (injected: tests run as root) is moved aside
// whole; when it cannot be moved either, the raise fails and the file stays.
TEST(Metrics, UnreadableFileIsKeptNotReset) {
  TempDir dir;
  const auto path = metrics_path(dir.path());
  write_file(path, R"({"records": 41})");
  storage::faults::Scope scope;
  scope->fail_reads_of(path, EIO);
  scope->fail_nth_step(1, EIO);  // the move aside
  EXPECT_EQ(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::Records).error().text(), "写入 metrics 失败: IO 错误: Input/output error");
  EXPECT_EQ(read_file(path), R"({"records": 41})");
  scope->clear();
  // Only reads fail this time, so the file is moved aside whole and the raise starts from zeros,
  // leaving records at 1.
  scope->fail_reads_of(path, EIO);
  ASSERT_TRUE(raise_metric(tesselog::testing::lock_at(dir.path()), Counter::Records));
  scope->clear();
  EXPECT_EQ(load_metrics(dir.path()).records, 1u);
  // Exactly one set-aside copy is expected, since the first, failed raise left none.
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(storage::system_dir(dir.path()))) {
    if (e.path().filename().string().starts_with("metrics.json.bad-")) {
      ++kept;
      EXPECT_EQ(read_file(e.path()), R"({"records": 41})");
    }
  }
  EXPECT_EQ(kept, 1);
}

// A raise with no opened workspace at hand is refused: nothing is opened by path.
TEST(Metrics, ARaiseWithoutAnOpenedWorkspaceIsRefused) {
  // A null workspace is refused before any lock is taken.
  auto r = raise_metrics(std::shared_ptr<const OpenedWorkspace>(), Metrics{1, 0, 0, 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "写入 metrics 失败: 没有打开的工作区");
}

TEST(Metrics, ConcurrentRaisesLoseNoCount) {
  TempDir dir;
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Half of the threads name the workspace by another spelling of the same folder.
    const auto root = t % 2 ? dir.path() / "." : dir.path();
    threads.emplace_back([root] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(raise_metric(tesselog::testing::lock_at(root), Counter::Records));
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 25 raises each gives 200.
  EXPECT_EQ(load_metrics(dir.path()).records, static_cast<std::uint64_t>(kThreads * kEach));
}

}  // namespace
}  // namespace tesselog::storage
