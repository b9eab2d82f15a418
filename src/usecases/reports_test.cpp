/*
 * These tests check PendingWrites' rules of order and failure, the error texts of
 * write_summary_cache, and how ClearReportCache refuses names. They run on temporary folders on
 * the real disk. Each test builds its files and then checks what was written, what was left
 * untouched, and the texts its failures carry.
 */
#include "usecases/reports.h"

#include <gtest/gtest.h>

#include "storage/lock.h"
#include "support/test_support.h"

namespace tesselog::usecases {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(PendingWrites, LastTextPerPathWinsAndEachPathIsWrittenOnce) {
  TempDir ws;
  const auto a = ws.path() / "summary" / "daily" / "a.md";
  const auto lock = tesselog::testing::lock_at(ws.path());
  // Queueing GoalProgress makes flush create the goals index, which shows the refresh ran.
  PendingWrites batch(lock, {derived::DerivedChange::GoalProgress});
  batch.push(a, "first");
  batch.push(ws.path() / "b.md", "b");
  // This second push for `a` replaces the first.
  batch.push(a, "last");
  ASSERT_TRUE(batch.flush());
  EXPECT_EQ(read_file(a), "last");
  EXPECT_EQ(read_file(ws.path() / "b.md"), "b");
  // The queued refresh ran after the writes.
  EXPECT_TRUE(std::filesystem::exists(ws.path() / ".system" / "goals" / "_index.md"));
}

TEST(PendingWrites, TheFirstFailureStopsTheBatchAndTheRefreshes) {
  TempDir ws;
  // A plain file where a folder is needed makes any write beneath it fail.
  write_file(ws.path() / "blocker", "a file where a folder is needed");
  const auto lock = tesselog::testing::lock_at(ws.path());
  PendingWrites batch(lock, {derived::DerivedChange::GoalProgress});
  batch.push(ws.path() / "early.md", "never written");
  batch.push(ws.path() / "blocker" / "x.md", "fails");
  auto flushed = batch.flush();
  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().text().starts_with("IO 错误: "));
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "early.md"));
  EXPECT_FALSE(std::filesystem::exists(ws.path() / ".system" / "goals" / "_index.md"));
}

TEST(WriteSummaryCache, ErrorTexts) {
  TempDir ws;
  const llm::ReportInsight insight{"p", "s", "", {}};
  ASSERT_TRUE(write_summary_cache(ws.path(), "monthly", "2025-01", "{}", insight));
  EXPECT_TRUE(read_file(ws.path() / "summary" / "monthly" / "2025-01.md").starts_with("# 月报 2025-01\n"));

  // A file standing at summary/weekly makes make_folders fail.
  write_file(ws.path() / "summary" / "weekly", "not a folder");
  auto blocked = write_summary_cache(ws.path(), "weekly", "2025-01-06", "{}", insight);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("创建 summary 目录失败: ")) << blocked.error();

  // A folder standing at the report's own path lets make_folders succeed but makes the atomic
  // write fail.
  std::filesystem::create_directories(ws.path() / "summary" / "daily" / "2025-01-06.md" / "inner");
  auto over_folder = write_summary_cache(ws.path(), "daily", "2025-01-06", "{}", insight);
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(over_folder.error().message.starts_with("写入 summary 缓存失败: IO 错误: ")) << over_folder.error();
}

// Names that name no report file clear nothing and touch nothing, not even the
// lock's file, whoever calls the use case.
TEST(ClearReportCache, RefusedNamesTouchNothing) {
  TempDir dir;
  auto ws = open_workspace(dir.path().string(), storage::real_disk());
  ASSERT_TRUE(ws) << ws.error();
  // The three refused names are a traversal in the period, a traversal in the kind, and a kind
  // that is not a report kind.
  for (const auto& [kind, period] : {std::pair{"weekly", "../x"}, {"../x", "2024"}, {"hourly", "2024"}}) {
    SCOPED_TRACE(std::string(kind) + " " + period);
    EXPECT_TRUE(clear_report_cache(*ws, kind, period));
  }
  EXPECT_FALSE(std::filesystem::exists(storage::write_lock_path(dir.path())));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".system"));
}

}  // namespace
}  // namespace tesselog::usecases
