#include "catchup/scanned_months.h"

#include <gtest/gtest.h>

#include "catchup/runner.h"
#include "stats/monthly.h"
#include "stats/snapshot.h"
#include "support/test_support.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::catchup {
namespace {

// The month a scan works out is the one the statistic reads from the files once
// the run has stored its topics: a minute's records in listing order (not name
// order), the ratings summed in that order, snippets cut from long contents, names
// that are not UTF-8 read under their name as text (taking the topics the run
// stores for that text), topics inferred by the run over those the map held, the
// map's topics for the others, and the names only the scan reads (or no one)
// left out.
TEST(CatchupScannedMonths, GivesTheStatisticTheFilesGive) {
  testing::TempDir dir;
  const auto root = dir.path();
  const auto july = root / "2026" / "07";
  // Many records of one minute, written out of name order, with ratings.
  int n = 0;
  for (const char* name : {"q", "c", "x", "a", "m", "z", "b", "k", "e", "w", "h", "t", "d", "r", "f", "p"}) {
    const std::string rating = std::to_string(n++ % 3 + 1);
    testing::write_file(july / ("2026-07-01-" + std::string(name) + ".md"),
                        "# " + std::string(name) + "\n\n## 09:00\n\n内容 " + name + "\n\n分类：法务\n相对路径：档案/合同" +
                            name + "/x.pdf\n\n动" + rating + " 专" + rating + " 情1\n");
  }
  testing::write_file(july / "2026-07-01-own.md", "# own\n\n## 08:00\n\n内容\n\n动2 专1 持3 → 写作\n");
  testing::write_file(july / "2026-07-02-long.md", "# long\n\n## 10:00\n\n" + std::string(40, ' ') + "第一段\n\n\t第二段 " +
                                                       std::string(200, 'x') + "\n\n情3 反2\n");
  testing::write_file(july / "2026-07-02-mapped.md", "# mapped\n\n## 10:30\n\n内容\n");
  // Records of one date and time the scan keeps but the statistic does not read,
  // before and after one it reads in name order.
  testing::write_file(july / "2026-07-03 a.md", "# blank\n\n## 11:00\n\n内容\n");
  testing::write_file(july / "2026-07-03-y.md", "# read\n\n## 11:00\n\n内容\n");
  testing::write_file(july / "2026-07-03.md", "# bare date\n\n## 11:00\n\n相对路径：档案/裸/x.pdf\n");
  testing::write_file(july / "2026-07-03x.md", "# no dash\n\n## 11:30\n\n内容\n");
  testing::write_file(july / "2026-07-04-\xff.md", "# not utf-8\n\n## 12:00\n\n名字不是 UTF-8\n");
  // The same name as text as the one above: its inferred topic is the one stored.
  testing::write_file(july / "2026-07-04-\xef\xbf\xbd.md", "# kept\n\n## 12:30\n\n相对路径：档案/替换/x.pdf\n");
  testing::write_file(july / "2026-07-05-no-heading.md", "# no heading\n\n内容\n");
  testing::write_file(july / "2026-08-01-elsewhere.md", "# elsewhere\n\n## 12:00\n\n内容\n");
  testing::write_file(july / "2026-07-06-folder.md" / "x.md", "# x\n\n## 12:00\n\n内容\n");
  testing::write_file(root / "2026" / "02" / "2026-02-30-x.md", "# x\n\n## 12:00\n\n内容\n");
  testing::write_file(root / "2026" / "02" / "2026-02-28-x.md", "# x\n\n## 12:00\n\n内容\n");

  const topic_map::RecordTopics stored = {{"2026-07-01-q.md", {"旧的"}},
                                          {"2026-07-02-mapped.md", {"映射", "另一个"}},
                                          {"2026-07-04-\xef\xbf\xbd.md", {"旧的"}}};
  ScannedMonths months;
  auto scanned = scan_workspace(root, nullptr, &months);
  ASSERT_TRUE(scanned) << scanned.error();

  // What the run stores, and the snapshots its statistics read.
  topic_map::RecordTopics after = stored;
  for (const auto& r : *scanned) {
    if (!r.topics.empty()) after[r.filename] = r.topics;
  }
  ASSERT_TRUE(topic_map::RecordTopicMap(root).write(after));
  stats::write_stats_snapshot(root, "2026-06-30", {goals::Goal{"法务", 10, "", {}}});
  stats::write_stats_snapshot(root, "2026-07-31", {goals::Goal{"法务", 40, "", {}}});

  // A title is found again in the run's sorted list.
  sort_records(*scanned);
  for (const auto& [year, month] : {std::pair{2026, 7u}, std::pair{2026, 2u}}) {
    SCOPED_TRACE(month);
    const auto held = months.take(root, year, month, *scanned, after);
    ASSERT_TRUE(held.has_value());
    const auto read = stats::compute_monthly_stat(root, year, month);
    EXPECT_EQ(stats::serialize_monthly_stat(*held), stats::serialize_monthly_stat(read));
    EXPECT_FALSE(months.take(root, year, month, *scanned, after).has_value()) << "taken once";
  }
  const auto july_stat = stats::compute_monthly_stat(root, 2026, 7);
  EXPECT_EQ(july_stat.total_entries, 22u);  // the entries above that the statistic reads
  EXPECT_FALSE(july_stat.goal_evolution.empty());
  // A month without a record the statistic reads is not gathered.
  EXPECT_FALSE(months.take(root, 2026, 8, *scanned, after).has_value());
}

}  // namespace
}  // namespace tesselog::catchup
