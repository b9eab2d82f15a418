// Date-sensitive suites: DayRecords MonthRecords DateTree
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "journal/queries.h"
#include "journal/store.h"
#include "support/test_support.h"
#include "util/json.h"

namespace tesselog::testing {
namespace {

using journal::collect_month_nodes;
using journal::list_month_records;
using journal::read_day_records;

std::string record_text(const std::string& time, const std::string& extra = "") {
  return "# 文件里的标题\n\n## " + time + "\n\n内容\n" + extra;
}

TEST(DayRecords, RefusesInvalidDatesAndAnswersEmptyForMissingFolders) {
  TempDir ws;
  for (const char* bad : {"2024-13-01", "2024-1-1", "2024-02-30", "+024-05-01", "2024-05-01 ", ""}) {
    auto r = read_day_records(ws.path(), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string("非法日期: ") + bad);
  }
  auto none = read_day_records(ws.path(), "2024-02-29");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(DayRecords, SortsByTimeKeepingFolderOrderAmongEqualTimes) {
  TempDir ws;
  const auto dir = ws.path() / "2024" / "05";
  write_file(dir / "2024-05-01-a.md", record_text("14:00"));
  write_file(dir / "2024-05-01-b.md", record_text("09:00", "\n专2 → 写作\n"));
  write_file(dir / "2024-05-01-c.md", record_text("09:00"));
  // Not of this day, not a record, or not a record file name.
  write_file(dir / "2024-05-01.md", record_text("08:00"));
  write_file(dir / "2024-05-02-x.md", record_text("08:00"));
  write_file(dir / "2024-05-01-none.md", "# 没有时间\n");
  write_file(dir / "2024-05-01-x.txt", record_text("08:00"));
  write_file(dir / "2024-05-01-bad.md", "## 08:00\n\xff\n");
  fs::create_directories(dir / "2024-05-01-dir.md");

  // The order among equal times is the folder's listing order, whatever it is.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    if (name == "2024-05-01-b.md" || name == "2024-05-01-c.md") listed.push_back(name);
  }

  auto r = read_day_records(ws.path(), "2024-05-01");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].filename, listed[0]);
  EXPECT_EQ((*r)[1].filename, listed[1]);
  EXPECT_EQ((*r)[2].filename, "2024-05-01-a.md");
  for (const auto& rec : *r) {
    EXPECT_EQ(rec.date, "2024-05-01");
    EXPECT_EQ(rec.title, "文件里的标题");
    EXPECT_EQ(rec.content, "内容");
  }
  const auto& b = (*r)[0].filename == "2024-05-01-b.md" ? (*r)[0] : (*r)[1];
  EXPECT_EQ(b.ratings, (journal::Ratings{0, 2, 0, 0, 0}));
  EXPECT_EQ(b.goal, "写作");
}

TEST(MonthRecords, SummariesTakeTitlesFromFileNamesAndSortByTimeAcrossDays) {
  TempDir ws;
  const auto dir = ws.path() / "2024" / "05";
  write_file(dir / "2024-05-03-周报.md", record_text("09:00", "\n动1 → 写作\n"));
  write_file(dir / "2024-05-20-晨会.md", record_text("08:00"));
  write_file(dir / "2024-05-01.md", record_text("10:00"));
  write_file(dir / "2023-01-05-旧.md", record_text("11:00"));  // the date need not lie in the month
  write_file(dir / "notes.md", record_text("07:00"));
  write_file(dir / "2024-5-1-xx.md", record_text("07:00"));
  write_file(dir / "2024-05-04-x.txt", record_text("07:00"));
  write_file(dir / "2024-05-05-none.md", "没有时间\n");

  auto list = list_month_records(ws.path(), 2024, 5);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (journal::RecordSummary{"2024-05-20", "08:00", "晨会", {}, std::nullopt, "2024-05-20-晨会.md"}));
  EXPECT_EQ(list[1],
            (journal::RecordSummary{"2024-05-03", "09:00", "周报", {1, 0, 0, 0, 0}, "写作", "2024-05-03-周报.md"}));
  EXPECT_EQ(list[2], (journal::RecordSummary{"2024-05-01", "10:00", "", {}, std::nullopt, "2024-05-01.md"}));
  EXPECT_EQ(list[3].date, "2023-01-05");
  EXPECT_EQ(journal::record_summary_to_json_value(list[1]).dump(),
            R"({"date":"2024-05-03","time":"09:00","title":"周报","ratings":{"initiative":1,"focus":0,)"
            R"("persistence":0,"affect":0,"reflection":0},"goal":"写作","filename":"2024-05-03-周报.md"})");

  // The day list of the 1st skips the file named by the date alone.
  auto day = read_day_records(ws.path(), "2024-05-01");
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->empty());

  EXPECT_TRUE(list_month_records(ws.path(), 2024, 6).empty());
  EXPECT_TRUE(list_month_records(ws.path() / "missing", 2024, 5).empty());
}

TEST(DateTree, MonthsAndDaysDescend) {
  auto nodes = collect_month_nodes({{1, {}}, {3, {{2, 1}, {15, 4}}}});
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0], (journal::RecordTreeMonth{3, {{15, 4}, {2, 1}}}));
  EXPECT_EQ(nodes[1], (journal::RecordTreeMonth{1, {}}));
  EXPECT_EQ(journal::record_tree_month_to_json_value(nodes[0]).dump(),
            R"({"month":3,"days":[{"day":15,"count":4},{"day":2,"count":1}]})");
  EXPECT_EQ(journal::record_tree_month_to_json_value(nodes[1]).dump(), R"({"month":1,"days":[]})");
  EXPECT_TRUE(collect_month_nodes({}).empty());
}

// The tree counts what the day list of the day it shows takes, judged by names:
// a day it shows never opens emptier than its count says.
TEST(DateTree, CountsWhatTheDayListTakes) {
  TempDir ws;
  struct Case {
    std::string path;  // below the root
    bool counted;
  } cases[] = {
      {"2024/05/2024-05-01-a.md", true},
      {"2024/05/2024-05-01-\xff\xfe.md", true},  // not UTF-8 after the date: still listed
      {"2024/05/2024-05-01-.md", true},
      {"2024/05/2024-05-01\x80x.md", false},
      {"2024/05/2024-05-02.md", false},  // named by the date alone
      {"2024/05/2024-05-03-b.txt", false},
      {"2024/05/2024-05-03-b.MD", false},
      {"2024/05/2023-05-04-x.md", false},  // another year's name
      {"2024/05/2024-06-04-x.md", false},  // another month's name
      {"2024/05/2024-05-00-x.md", false},
      {"2024/05/2024-05-32-x.md", false},
      {"2024/05/2024-05-+4-x.md", false},
      {"2024/05/x.md", false},
      {"2024/5/2024-05-06-x.md", false},   // not a month folder
      {"2025/02/2025-02-30-x.md", false},  // no such day
      {"2025/02/2025-02-28-x.md", true},
      {"2024/02/2024-02-29-x.md", true},
      {"2024/13/2024-13-01-x.md", false},  // no such month
      {"2024/00/2024-00-01-x.md", false},
  };
  for (const auto& c : cases) write_file(ws.path() / c.path, "## 09:00\n");
  const fs::path may = ws.path() / "2024" / "05";
  fs::create_directories(may / "2024-05-09-folder.md");
  fs::create_symlink(may / "2024-05-01-a.md", may / "2024-05-10-link.md");  // read through the link
  ASSERT_EQ(::mkfifo((may / "2024-05-11-pipe.md").c_str(), 0600), 0);

  const auto years = journal::build_record_tree(ws.path());
  EXPECT_EQ(journal::record_tree_text(years),
            R"({"years":[{"year":2025,"months":[{"month":2,"days":[{"day":28,"count":1}]}]},)"
            R"({"year":2024,"months":[{"month":5,"days":[{"day":10,"count":1},{"day":1,"count":3}]},)"
            R"({"month":2,"days":[{"day":29,"count":1}]}]}]})");
  std::size_t counted = 0;
  for (const auto& y : years) {
    for (const auto& m : y.months) {
      for (const auto& d : m.days) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02u-%02u", y.year, m.month, d.day);
        auto day = read_day_records(ws.path(), date);
        ASSERT_TRUE(day) << date;
        EXPECT_EQ(day->size(), d.count) << date;
        counted += d.count;
      }
    }
  }
  EXPECT_EQ(counted, 1 + static_cast<std::size_t>(std::ranges::count_if(cases, &Case::counted)));
}

// Year and month folders are listed from the workspace's root handle: one that
// leads out of the workspace counts nothing, one that stays inside counts as it is.
TEST(DateTree, FoldersThatLeadOutCountNothing) {
  TempDir ws, outside;
  write_file(outside.path() / "2023-03-01-out.md", "## 09:00\n");
  write_file(outside.path() / "05" / "2022-05-01-out.md", "## 09:00\n");
  write_file(ws.path() / "kept" / "2024-06-02-in.md", "## 09:00\n");
  write_file(ws.path() / "2024" / "05" / "2024-05-01-a.md", "## 09:00\n");
  fs::create_symlink(outside.path(), ws.path() / "2024" / "03");  // a month folder leading out
  fs::create_symlink(ws.path() / "kept", ws.path() / "2024" / "06");  // a month folder inside
  fs::create_symlink(outside.path(), ws.path() / "2022");  // a year folder leading out
  EXPECT_EQ(journal::record_tree_text(journal::build_record_tree(ws.path())),
            R"({"years":[{"year":2024,"months":[{"month":6,"days":[{"day":2,"count":1}]},)"
            R"({"month":5,"days":[{"day":1,"count":1}]}]}]})");
  // The same root spelt with "." and ".." steps and doubled separators.
  const fs::path spelt = fs::path(ws.path().string() + "//./kept/../");
  EXPECT_EQ(journal::record_tree_text(journal::build_record_tree(spelt)),
            journal::record_tree_text(journal::build_record_tree(ws.path())));
}

// The tree's text is the compact JSON of the tree (keys in their order, numbers as
// the JSON writer writes them, up to the largest count).
TEST(DateTree, TextIsTheCompactJsonOfTheTree) {
  const std::vector<journal::RecordTreeYear> cases[] = {
      {},
      {{2024, {}}},
      {{2025, {{12, {{31, 18446744073709551615ull}, {1, 1}}}, {1, {}}}}, {-7, {{0, {{0, 0}}}}}, {2024, {}}},
  };
  for (const auto& years : cases) {
    json::Json list = json::Json::array();
    for (const auto& y : years) {
      json::Json months = json::Json::array();
      for (const auto& m : y.months) months.push_back(journal::record_tree_month_to_json_value(m));
      json::Json year = json::Json::object();
      year["year"] = y.year;
      year["months"] = std::move(months);
      list.push_back(std::move(year));
    }
    json::Json tree = json::Json::object();
    tree["years"] = std::move(list);
    EXPECT_EQ(journal::record_tree_text(years), json::dump_compact(tree));
  }
}
}  // namespace
}  // namespace tesselog::testing
