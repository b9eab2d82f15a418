#include "catchup/scanned_days.h"

#include <gtest/gtest.h>

#include "catchup/runner.h"
#include "stats/day_reader.h"
#include "stats/monthly.h"
#include "stats/weekly.h"
#include "support/test_support.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::catchup {
namespace {

// The records a statistic takes from the scan are those it would read from the
// files, in the same order and form: the records of one time in listing order
// (not name order), the file's own goal and not the inferred one, names that are
// not UTF-8 read under their name as text, and the names only the scan reads left
// out. Contents are cut where the snippet stops looking.
TEST(CatchupScannedDays, GivesTheRecordsTheFilesGive) {
  testing::TempDir dir;
  const auto root = dir.path();
  const auto july = root / "2026" / "07";
  const auto june = root / "2026" / "06";
  // Many records of one minute, written out of name order.
  for (const char* n : {"q", "c", "x", "a", "m", "z", "b", "k", "e", "w", "h", "t", "d", "r", "f", "p"}) {
    testing::write_file(july / ("2026-07-01-" + std::string(n) + ".md"),
                        "# " + std::string(n) + "\n\n## 09:00\n\n分类：法务\n相对路径：档案/合同/" + n + ".pdf\n");
  }
  testing::write_file(july / "2026-07-01-own.md", "# own\n\n## 08:00\n\n内容\n\n动2 专1 持3 → 写作\n");
  testing::write_file(july / "2026-07-02-long.md",
                      "# long\n\n## 10:00\n\n" + std::string(40, ' ') + "第一段\n\n\t第二段 " +
                          std::string(200, 'x') + "\n\n情3 反2\n");
  testing::write_file(july / "2026-07-03.md", "# no dash\n\n## 11:00\n\n内容\n");
  testing::write_file(july / "2026-07-03x.md", "# no dash either\n\n## 11:30\n\n内容\n");
  testing::write_file(july / "2026-07-04-\xff.md", "# not utf-8\n\n## 12:00\n\n名字不是 UTF-8\n\n→ 目标\n");
  testing::write_file(july / "2026-08-01-elsewhere.md", "# elsewhere\n\n## 12:00\n\n内容\n");
  testing::write_file(july / "2026-07-05-folder.md" / "x.md", "# x\n\n## 12:00\n\n内容\n");
  testing::write_file(june / "2026-06-29-june.md", "# june\n\n## 07:00\n\n分类：研发\n");
  topic_map::RecordTopics stored = {{"2026-07-01-q.md", {"合同", "别的"}}, {"2026-06-29-june.md", {"研发"}}};
  ASSERT_TRUE(topic_map::RecordTopicMap(root).write(stored));

  ScannedDays days;
  auto scanned = scan_workspace(root, nullptr, &days);
  ASSERT_TRUE(scanned) << scanned.error();
  const auto records = sort_scanned(std::move(*scanned), days);

  std::vector<std::string> dates;
  for (int d = 1; d <= 30; ++d) dates.push_back("2026-06-" + std::string(d < 10 ? "0" : "") + std::to_string(d));
  for (int d = 1; d <= 31; ++d) dates.push_back("2026-07-" + std::string(d < 10 ? "0" : "") + std::to_string(d));
  dates.push_back("2026-02-30");
  const auto held = days.read(records, dates, stored);
  const auto read = stats::read_days_records(root, dates, &stored);
  ASSERT_EQ(held.size(), read.size());
  ASSERT_EQ(held.size(), 20u);
  for (std::size_t i = 0; i < held.size(); ++i) {
    auto cut = read[i];
    cut.content.resize(stats::snippet_source_size(cut.content));
    EXPECT_EQ(held[i], cut) << read[i].filename;
    EXPECT_EQ(stats::record_snippet(held[i]), stats::record_snippet(read[i])) << read[i].filename;
  }

  // The statistics built on them come out the same.
  const stats::DaysReader from_scan = [&](const std::vector<std::string>& d) { return days.read(records, d, stored); };
  EXPECT_EQ(stats::serialize_monthly_stat(stats::compute_monthly_stat(root, 2026, 7, from_scan)),
            stats::serialize_monthly_stat(stats::compute_monthly_stat(root, 2026, 7)));
  const auto week = stats::compute_weekly_stat(root, "2026-07-01", from_scan);
  const auto week_read = stats::compute_weekly_stat(root, "2026-07-01");
  ASSERT_TRUE(week && week_read);
  EXPECT_EQ(stats::serialize_weekly_stat(*week), stats::serialize_weekly_stat(*week_read));
}

}  // namespace
}  // namespace tesselog::catchup
