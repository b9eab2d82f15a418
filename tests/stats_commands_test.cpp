// The statistics commands end to end through tesselog_invoke, on record files
// written into temporary workspaces.
// Date-sensitive suites: StatsCommands
#include <gtest/gtest.h>

#include "journal/record.h"
#include "stats/snapshot.h"
#include "support/test_support.h"
#include "util/text.h"

namespace tesselog::testing {
namespace {

using journal::Ratings;

// ratings in the order initiative, focus, persistence, affect, reflection.
Ratings R(int i, int f, int p, int a = 0, int r = 0) {
  // Narrows each rating to uint8_t, and the last two default to 0, so most calls pass only
  // initiative, focus and persistence; the tests use only 0 to 3.
  return Ratings{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(p),
                 static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r)};
}

// Each test gets its own fixture, so every test starts with a fresh empty TempDir workspace; put
// fills it with records and raw, ok and err run commands against it.
class StatsCommands : public ::testing::Test {
 protected:
  // All written files and every command's root resolve under this one temporary directory.
  fs::path root() const { return ws_.path(); }

  // Writes a record file "{date}-{slug}.md" into its month folder.
  void put(const std::string& date, const std::string& slug, const std::string& time, Ratings ratings,
           std::optional<std::string> goal = std::nullopt, const std::string& content = "内容") {
    // Builds the record in memory and renders it as Markdown, so the files have the same layout
    // the commands expect to read.
    journal::Record r;
    r.date = date;
    r.time = time;
    // The statistics report the file-name slug as an entry's title, not this heading: "中" is
    // expected below, not "标题中".
    r.title = "标题" + slug;
    r.content = content;
    r.ratings = ratings;
    r.goal = std::move(goal);
    // Cuts the year and month out of a YYYY-MM-DD date, so "2024-05-01" with slug "早" becomes
    // 2024/05/2024-05-01-早.md under the root.
    write_file(root() / date.substr(0, 4) / date.substr(5, 2) / (date + "-" + slug + ".md"),
               journal::render_record_markdown(r));
  }

  // The raw answer of a command that must succeed.
  std::string raw(const std::string& name, json::Json args) {
    // Overwrites any root in args, so every command reads this workspace.
    args["root"] = root().string();
    auto r = run_invoke({name, args.dump()});
    // A failing command records the command, its arguments and stderr but still returns its
    // stdout, so the test goes on to report the field mismatches.
    EXPECT_EQ(r.exit_code, 0) << name << " " << args.dump() << ": " << r.err;
    EXPECT_TRUE(r.out.ends_with("\n"));
    // Drops the one trailing newline, so raw text can be compared exactly with a JSON literal.
    if (r.out.ends_with("\n")) r.out.pop_back();
    return r.out;
  }
  json::Json ok(const std::string& name, json::Json args) {
    // On a parse failure it returns a null Json after recording the failure, so the later field
    // checks fail instead of the test stopping.
    auto parsed = json::parse(raw(name, std::move(args)));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : json::Json();
  }
  std::string err(const std::string& name, json::Json args) {
    args["root"] = root().string();
    auto r = run_invoke({name, args.dump()});
    // Failures must exit with 1; stderr is returned without its trailing newline for exact message
    // comparisons.
    EXPECT_EQ(r.exit_code, 1) << name << ": " << r.out;
    if (r.err.ends_with("\n")) r.err.pop_back();
    return r.err;
  }

  TempDir ws_;
};

// Weeks are ISO weeks from Monday to Sunday: Wednesday 2024-03-06 lies in 2024-w10, which runs
// from 03-04 to 03-10.
TEST_F(StatsCommands, WeekPeriodsAndInvalidDates) {
  auto w = ok("get_weekly_stat", {{"referenceDate", "2024-03-06"}});
  EXPECT_EQ(w["period"], "2024-w10");
  EXPECT_EQ(w["start"], "2024-03-04");
  EXPECT_EQ(w["end"], "2024-03-10");
  w = ok("get_weekly_stat", {{"referenceDate", "2021-01-01"}});
  // Friday 2021-01-01 belongs to the previous ISO year: its week's Thursday is 2020-12-31, so the
  // period is 2020-w53 and the week spans the two years.
  EXPECT_EQ(w["period"], "2020-w53");
  EXPECT_EQ(w["start"], "2020-12-28");
  EXPECT_EQ(w["end"], "2021-01-03");
  // Week numbers below 10 are zero-padded to two digits.
  EXPECT_EQ(ok("get_weekly_stat", {{"referenceDate", "2024-01-29"}})["period"], "2024-w05");

  // Rejected dates are an unpadded month, a February 30, February 29 in the non-leap 2023, and the
  // empty string; both commands answer with the same prefix followed by the input exactly as
  // given.
  for (const char* bad : {"2024-3-6", "2024-02-30", "2023-02-29", ""}) {
    EXPECT_EQ(err("get_weekly_stat", {{"referenceDate", bad}}), std::string("非法日期: ") + bad);
    EXPECT_EQ(err("get_daily_stat", {{"date", bad}}), std::string("非法日期: ") + bad);
  }
  // A value of the wrong JSON type fails in argument decoding, whose message names the argument
  // and the command, before any date check runs.
  EXPECT_EQ(err("get_weekly_stat", {{"referenceDate", 5}}),
            "invalid args `referenceDate` for command `get_weekly_stat`: invalid type: integer `5`, expected a string");
}

TEST_F(StatsCommands, DayWithoutRecordsIsWrittenWholeInKeyOrder) {
  // With no records the day is still written in full, in this fixed key order: averages as 0.0,
  // empty lists, and null highlight and breakpoint; 2024-02-29 is valid because 2024 is a leap
  // year.
  EXPECT_EQ(raw("get_daily_stat", {{"date", "2024-02-29"}}),
            R"({"date":"2024-02-29","count":0,"entries":[],"dailyAvg":{"initiative":0.0,"focus":0.0,)"
            R"("persistence":0.0,"affect":0.0,"reflection":0.0},"goalsTouched":[],"topicsTouched":[],)"
            R"("highlight":null,"breakpoint":null})");
}

TEST_F(StatsCommands, HighlightAndBreakpointTies) {
  // Equal initiative + affect: the later record is the highlight. Equal focus +
  // persistence below the bar: the earlier one is the breakpoint.
  put("2024-05-01", "早", "09:00", R(3, 1, 1, 2), "写作/第一章");
  // Written after 早 but ahead of 中, so the entry order below must come from the times, not the
  // order the files were written.
  put("2024-05-01", "晚", "18:00", R(3, 1, 1, 2), "写作");
  put("2024-05-01", "中", "12:00", R(2, 3, 3, 2), "阅读");
  auto d = ok("get_daily_stat", {{"date", "2024-05-01"}});
  EXPECT_EQ(d["count"], 3);
  // 早 and 晚 tie on initiative 3 and affect 2; the later time, 18:00, wins.
  EXPECT_EQ(d["highlight"], json::parse(R"({"time":"18:00","text":"晚","reason":"initiative=3, affect=2"})").value());
  // 早 and 晚 tie on focus 1 and persistence 1; 中, with 3 and 3, is never a candidate, and the
  // earlier 09:00 wins.
  EXPECT_EQ(d["breakpoint"], json::parse(R"({"time":"09:00","text":"早","reason":"focus=1, persistence=1"})").value());
  // "写作/第一章" and "写作" count as one goal, cut at the '/', so three records touch two goals.
  EXPECT_EQ(d["goalsTouched"], json::parse(R"(["写作","阅读"])").value());
  // Entries keep the full goal string; only goalsTouched shortens it.
  EXPECT_EQ(d["entries"][0]["goal"], "写作/第一章");
  EXPECT_EQ(d["entries"][1]["title"], "中");

  // Initiative 2 is no highlight; a record without ratings is the breakpoint.
  put("2024-05-02", "a", "09:00", R(2, 0, 0, 3));
  d = ok("get_daily_stat", {{"date", "2024-05-02"}});
  EXPECT_TRUE(d["highlight"].is_null());
  EXPECT_EQ(d["breakpoint"]["reason"], "focus=0, persistence=0");
  // R(0, 0, 0) leaves every rating unset, and such a record still becomes the breakpoint with both
  // values shown as 0.
  put("2024-05-03", "b", "09:00", R(0, 0, 0));
  d = ok("get_daily_stat", {{"date", "2024-05-03"}});
  EXPECT_TRUE(d["highlight"].is_null());
  EXPECT_EQ(d["breakpoint"]["reason"], "focus=0, persistence=0");
  // Both at 2 or more: no breakpoint.
  put("2024-05-04", "c", "09:00", R(3, 2, 2, 3));
  d = ok("get_daily_stat", {{"date", "2024-05-04"}});
  EXPECT_TRUE(d["breakpoint"].is_null());
  EXPECT_EQ(d["highlight"]["reason"], "initiative=3, affect=3");
}

TEST_F(StatsCommands, WeeklyTrendsInF32AndTheNote) {
  // The week before (2024-02-26 .. 03-03): initiative 2.0, focus 21/10 = 2.1,
  // persistence 2.0, affect 0.
  const int last_focus[10] = {3, 3, 2, 2, 2, 2, 2, 2, 2, 1};
  // Ten records on Tuesday 2024-02-27 with distinct slugs and times 10:00 to 10:09; their focus
  // values sum to 3+3+2×7+1 = 21, which gives last week's 2.1.
  for (int i = 0; i < 10; ++i) put("2024-02-27", "l" + std::to_string(i), "10:0" + std::to_string(i), R(2, last_focus[i], 2));
  // This week: initiative 10/4 = 2.5 (one unset), focus 11/5 = 2.2, persistence 1.0,
  // affect 7/3.
  const Ratings now[5] = {R(3, 3, 1, 3), R(3, 3, 1, 2), R(2, 2, 1, 2), R(2, 2, 1), R(0, 1, 1)};
  // 4 + i % 2 alternates between 03-04 and 03-05, so the five records cover two days, which
  // daysRecorded checks below.
  for (int i = 0; i < 5; ++i) put("2024-03-0" + std::to_string(4 + i % 2), "n" + std::to_string(i), "09:0" + std::to_string(i), now[i]);

  const std::string text = raw("get_weekly_stat", {{"referenceDate", "2024-03-10"}});
  auto w = json::parse(text).value();
  const auto& avgs = w["dailyAvgs"];
  EXPECT_EQ(avgs["initiative"]["trend"], "up");    // 2.5 against 2.0
  EXPECT_EQ(avgs["focus"]["trend"], "flat");       // 2.2 against 2.1
  EXPECT_EQ(avgs["persistence"]["trend"], "down");  // 1.0 against 2.0
  EXPECT_EQ(avgs["reflection"]["trend"], "flat");
  // Shortest f32 forms, whatever order the map's keys come in.
  EXPECT_NE(text.find(R"("affect":{"this":2.3333333,"last":0.0,"trend":"up"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("focus":{"this":2.2,"last":2.1,"trend":"flat"})"), std::string::npos) << text;
  // Initiative, focus and persistence appear with one decimal, followed by a trend word.
  EXPECT_EQ(w["efficiencyNote"], "能动性 2.5、专注 2.2、持续性 1.0（趋势：flat）");
  EXPECT_EQ(w["daysRecorded"], 2);
  EXPECT_EQ(w["totalEntries"], 5);
  EXPECT_EQ(w["pattern"], "本期完成 5 项工作");
  EXPECT_EQ(w["suggestion"], "可从记录一项已完成的工作开始");
  // Titles are "date slug", sorted so the earliest record, 2024-03-04 n0, comes first.
  EXPECT_EQ(w["recordTitles"][0], "2024-03-04 n0");
  EXPECT_EQ(w["recordTitles"].size(), 5u);

  // Only affect and reflection set: no note.
  put("2024-04-03", "x", "09:00", R(0, 0, 0, 3, 2));
  EXPECT_EQ(ok("get_weekly_stat", {{"referenceDate", "2024-04-03"}})["efficiencyNote"], "");
}

TEST_F(StatsCommands, WeeklyGoalProgressComesFromTheSnapshots) {
  // Snapshots are written on 03-01, before the week of 03-04 to 03-10, and on 03-09, inside it.
  stats::write_stats_snapshot(root(), "2024-03-01", {{"写作", 10, "", {}}, {"旧", 5, "", {}}});
  stats::write_stats_snapshot(root(), "2024-03-09", {{"写作", 35, "", {}}});
  auto w = ok("get_weekly_stat", {{"referenceDate", "2024-03-06"}});
  // 写作 goes from 10 to 35 between the two snapshots; 旧 is missing from the later snapshot and is
  // not reported.
  EXPECT_EQ(w["goalProgress"], json::parse(R"({"写作":{"from":10,"to":35}})").value());
}

TEST_F(StatsCommands, MonthlyFiguresPhasesAndHalfEvenNote) {
  // February 2024: 4, 2 and 4 records in the three phases; initiative 9/4 = 2.25,
  // focus 11/4 = 2.75 in the first phase.
  const Ratings first[4] = {R(3, 3, 2), R(2, 3, 2), R(2, 3, 2), R(2, 2, 2)};
  // The content mixes a tab, a newline and trailing spaces, which the snippet below turns into "第
  // 一 行": runs of whitespace become single spaces and the ends are trimmed.
  for (int i = 0; i < 4; ++i) put("2024-02-0" + std::to_string(1 + i), "a", "09:00", first[i], std::nullopt, "第\t一\n行  ");
  put("2024-02-10", "b", "09:00", R(0, 0, 0));
  put("2024-02-18", "c", "09:00", R(0, 0, 0));
  // 19 + i × 3 gives days 19, 22, 25 and 28, so the last phase of the leap February also holds
  // four records.
  for (int i = 0; i < 4; ++i) put("2024-02-" + std::to_string(19 + i * 3), "d", "09:00", R(0, 0, 0));

  auto m = ok("get_monthly_stat", {{"year", 2024}, {"month", 2}});
  EXPECT_EQ(m["period"], "2024-02");
  EXPECT_EQ(m["totalEntries"], 10);
  EXPECT_EQ(m["daysRecorded"], 10);
  ASSERT_EQ(m["phases"].size(), 3u);
  // Phase averages skip unset ratings: affect is never set and shows 0.0.
  EXPECT_EQ(m["phases"][0], json::parse(R"({"range":"2.1-2.9","trait":"推进期","avgFocus":2.75,"avgAffect":0.0})").value());
  EXPECT_EQ(m["phases"][1]["range"], "2.10-2.18");
  EXPECT_EQ(m["phases"][1]["trait"], "启动期");
  EXPECT_EQ(m["phases"][2]["range"], "2.19-2.29");
  EXPECT_EQ(m["phases"][2]["trait"], "推进期");
  // Monthly averages 2.25 and 2.75 round half to even at one decimal: 2.2 and 2.8; persistence is
  // 2.0 because the zero-rated records count as unset.
  EXPECT_EQ(m["efficiencyNote"], "能动性 2.2、专注 2.8、持续性 2.0");
  EXPECT_EQ(m["pattern"], "本月完成 10 项工作");
  EXPECT_EQ(m["recordTitles"][0], "2024-02-01 a");
  EXPECT_EQ(m["recordSnippets"][0], "2024-02-01 第 一 行");

  // One record of ten in a phase is a closing phase.
  for (int d : {1, 2, 3, 4, 5, 11, 12, 13, 14}) put(std::string("2025-03-") + (d < 10 ? "0" : "") + std::to_string(d), "e", "09:00", R(1, 1, 1));
  put("2025-03-31", "f", "09:00", R(1, 1, 1));
  m = ok("get_monthly_stat", {{"year", 2025}, {"month", 3}});
  EXPECT_EQ(m["phases"][0]["trait"], "推进期");
  EXPECT_EQ(m["phases"][1]["trait"], "推进期");
  // The last phase holds only the 31st, one record of ten, and gets a different trait from the
  // fuller phases.
  EXPECT_EQ(m["phases"][2]["trait"], "收尾期");
  EXPECT_EQ(m["phases"][2]["range"], "3.21-3.31");
  EXPECT_EQ(m["efficiencyNote"], "能动性 1.0、专注 1.0、持续性 1.0");
}

TEST_F(StatsCommands, MonthsOutsideTheCalendarNeverWrap) {
  // Records in the months next to January and December, so a month 0 or 13 that rolled into them
  // would count entries; totalEntries 0 shows it does not.
  put("2025-01-05", "jan", "09:00", R(1, 1, 1));
  put("2024-12-05", "dec", "09:00", R(1, 1, 1));
  const struct {
    int month;
    std::string period;
    std::string last_range;
  } cases[] = {
      {13, "2025-13", "13.21-13.30"},
      {0, "2025-00", "0.21-0.31"},
      {-1, "2025-4294967295", "4294967295.21-4294967295.30"},
  };
  for (const auto& c : cases) {
    // Any 32-bit month value is accepted; the period and the last phase's range show it as the
    // expected text, with the day counts in the table.
    auto m = ok("get_monthly_stat", {{"year", 2025}, {"month", c.month}});
    EXPECT_EQ(m["period"], c.period);
    EXPECT_EQ(m["totalEntries"], 0) << c.month;
    EXPECT_EQ(m["phases"][2]["range"], c.last_range);
    EXPECT_EQ(m["phases"][2]["trait"], "无记录");
    EXPECT_EQ(m["pattern"], "本月无工作记录");
    // Month-weekly recaps for these months are also empty arrays, not errors.
    EXPECT_EQ(ok("get_month_weekly_recaps", {{"year", 2025}, {"month", c.month}}), json::Json::array()) << c.month;
  }
  // 4294967295 does not fit in i32 and is rejected during argument decoding.
  EXPECT_EQ(err("get_monthly_stat", {{"year", 2025}, {"month", 4294967295u}}),
            "invalid args `month` for command `get_monthly_stat`: invalid value: integer `4294967295`, expected i32");
}

TEST_F(StatsCommands, EmptyMonthStillReportsGoalEvolution) {
  stats::write_stats_snapshot(root(), "2024-04-01", {{"写作", 10, "", {}}});
  // The later snapshot adds 新, which has no earlier value and is left out of goalEvolution.
  stats::write_stats_snapshot(root(), "2024-04-30", {{"写作", 40, "", {}}, {"新", 1, "", {}}});
  auto m = ok("get_monthly_stat", {{"year", 2024}, {"month", 4}});
  // Goal evolution comes from the snapshots alone, so a month without any record still reports it.
  EXPECT_EQ(m["goalEvolution"], json::parse(R"([{"goal":"写作","from":10,"to":40}])").value());
  EXPECT_EQ(m["suggestion"], "可从记录一项已完成的工作开始");
  EXPECT_EQ(m["efficiencyNote"], "");
  EXPECT_EQ(m["recordSnippets"], json::Json::array());
}

TEST_F(StatsCommands, MayRecapsReachBackIntoApril) {
  // 2024-04-29 is a Monday, so its week runs into May through 05-05.
  put("2024-04-29", "a", "09:00", R(1, 1, 1));
  auto recaps = ok("get_month_weekly_recaps", {{"year", 2024}, {"month", 5}});
  // A week is listed only when one of its records falls inside the month.
  EXPECT_EQ(recaps, json::Json::array());  // the week's only record lies in April

  put("2024-05-02", "b", "09:00", R(1, 1, 1));
  put("2024-05-31", "c", "09:00", R(1, 1, 1));
  // Once May has a record, the week lists its April day too, and the week of the 31st runs to
  // 2024-06-02 in June.
  EXPECT_EQ(raw("get_month_weekly_recaps", {{"year", 2024}, {"month", 5}}),
            R"([{"weekStart":"2024-04-29","weekEnd":"2024-05-05","isoPeriod":"2024-w18",)"
            R"("recordedDays":["2024-04-29","2024-05-02"],"totalEntries":2,"pattern":"本期完成 2 项工作"},)"
            R"({"weekStart":"2024-05-27","weekEnd":"2024-06-02","isoPeriod":"2024-w22",)"
            R"("recordedDays":["2024-05-31"],"totalEntries":1,"pattern":"本期完成 1 项工作"}])");
  // April lists the same first week too: it touches April through the 29th.
  recaps = ok("get_month_weekly_recaps", {{"year", 2024}, {"month", 4}});
  ASSERT_EQ(recaps.size(), 1u);
  EXPECT_EQ(recaps[0]["weekStart"], "2024-04-29");
}

TEST_F(StatsCommands, YearlyScanTakesDatedNamesAndCutsTitlesAtCharacters) {
  put("2024-03-05", "周报", "09:00", R(2, 2, 2));
  // Written out of date order; the yearly titles below are sorted by date.
  put("2024-01-10", "a", "10:00", R(3, 1, 1));
  // A date-only name counts in the year but not in the month.
  write_file(root() / "2024" / "03" / "2024-03-05.md", "# 仅日期\n\n## 08:00\n\n内容\n");
  // A multi-byte character right after the date.
  write_file(root() / "2024" / "03" / "2024-03-05写报告.md", "# 写\n\n## 07:00\n\n内容\n");
  // Another month's date in the March folder counts in March.
  write_file(root() / "2024" / "03" / "2024-07-01-错放.md", "# x\n\n## 07:00\n\n内容\n");
  // A name without a leading date is not counted.
  write_file(root() / "2024" / "03" / "notes.md", "## 07:00\n");
  // A name that is not UTF-8 reaches the answer with U+FFFD in its place.
  write_file(root() / "2024" / "03" / "2024-03-07-\xff.md", "# y\n\n## 07:00\n\n内容\n");
  // A dated file with no heading and no time section is not counted, so March holds five entries,
  // not six.
  write_file(root() / "2024" / "03" / "2024-03-06-空.md", "no heading\n");

  const std::string text = raw("get_yearly_stat", {{"year", 2024}});
  // A file name containing byte 0xFF still yields valid UTF-8 output.
  EXPECT_TRUE(text::is_valid_utf8(text));
  auto y = json::parse(text).value();
  EXPECT_EQ(y["period"], "2024");
  EXPECT_EQ(y["totalEntries"], 6);
  // Distinct dates: 01-10, 03-05, 03-07 and 07-01.
  EXPECT_EQ(y["daysRecorded"], 4);
  EXPECT_EQ(y["monthly"], json::parse(R"([{"month":1,"pattern":"本期推进 1 条工作记录","entries":1},)"
                                      R"({"month":3,"pattern":"本期推进 5 条工作记录","entries":5}])")
                              .value());
  EXPECT_EQ(y["pattern"], "本期推进 6 条工作记录");
  EXPECT_EQ(y["recordTitles"], json::parse(R"(["2024-01-10 a","2024-03-05 报告","2024-03-05 仅日期",)"
                                           R"("2024-03-05 周报","2024-03-07 \uFFFD","2024-07-01 错放"])")
                                   .value());

  auto m = ok("get_monthly_stat", {{"year", 2024}, {"month", 3}});
  // The monthly scan counts just two March files, 周报 and the 03-07 one; the date-only name, the
  // one with 写 right after the date and the July-dated one stay out.
  EXPECT_EQ(m["totalEntries"], 2);
  EXPECT_EQ(m["recordTitles"][1], "2024-03-07 \uFFFD");
  // The file name itself is reported with U+FFFD in place of the bad byte.
  EXPECT_EQ(ok("get_daily_stat", {{"date", "2024-03-07"}})["entries"][0]["filename"], "2024-03-07-\uFFFD.md");

  auto empty = ok("get_yearly_stat", {{"year", 1999}});
  // A year without records gives an empty pattern and an empty monthly list.
  EXPECT_EQ(empty["pattern"], "");
  EXPECT_EQ(empty["monthly"], json::Json::array());
  // The year is zero-padded to four digits.
  EXPECT_EQ(ok("get_yearly_stat", {{"year", 7}})["period"], "0007");
}

// A record's topics live in .system/record_topics.json, not in its file: every
// statistic counts them from there.
TEST_F(StatsCommands, TopicsComeFromTheStoredMap) {
  put("2024-05-06", "a", "09:00", R(1, 1, 1));
  put("2024-05-06", "b", "10:00", R(1, 1, 1));
  put("2024-05-07", "c", "09:00", R(1, 1, 1));
  put("2024-05-08", "d", "09:00", R(1, 1, 1));  // listed nowhere: no topics
  // The entry for gone.md names no existing file, so 旧 appears in no count.
  write_file(root() / ".system" / "record_topics.json",
             R"({"2024-05-06-a.md":["写作"],"2024-05-06-b.md":["写作","阅读"],"2024-05-07-c.md":["写作"],)"
             R"("2024-05-09-gone.md":["旧"]})");

  const auto day = ok("get_daily_stat", {{"date", "2024-05-06"}});
  // Topics are merged over the day's records without repeats.
  EXPECT_EQ(day["topicsTouched"], json::parse(R"(["写作","阅读"])").value());
  EXPECT_EQ(day["entries"][1]["topics"], json::parse(R"(["写作","阅读"])").value());

  const auto week = ok("get_weekly_stat", {{"referenceDate", "2024-05-08"}});
  // The week of 2024-05-08 runs from Monday 05-06; a, b and c each count 写作 and b adds 阅读, and d,
  // with no topics, adds nothing.
  EXPECT_EQ(week["topicCounts"], json::parse(R"({"写作":3,"阅读":1})").value());

  const std::string lines = "2 条工作主线：写作（3 项）、阅读（1 项）";
  // Recaps, monthly and yearly patterns share this topic text and differ only in their prefix.
  EXPECT_EQ(ok("get_month_weekly_recaps", {{"year", 2024}, {"month", 5}})[0]["pattern"], "本期推进 " + lines);
  EXPECT_EQ(ok("get_monthly_stat", {{"year", 2024}, {"month", 5}})["pattern"], "本月推进 " + lines);
  const auto year = ok("get_yearly_stat", {{"year", 2024}});
  EXPECT_EQ(year["pattern"], "本期推进 " + lines);
  EXPECT_EQ(year["monthly"][0]["pattern"], "本期推进 " + lines);
}

TEST_F(StatsCommands, RootErrorsPassUnchanged) {
  const auto missing = (root() / "nope").string();
  for (const auto& [name, args] : std::vector<std::pair<std::string, json::Json>>{
           {"get_daily_stat", {{"date", "2024-01-01"}}},
           {"get_weekly_stat", {{"referenceDate", "2024-01-01"}}},
           {"get_month_weekly_recaps", {{"year", 2024}, {"month", 1}}},
           {"get_monthly_stat", {{"year", 2024}, {"month", 1}}},
           {"get_yearly_stat", {{"year", 2024}}}}) {
    // A copy, since the loop binding is const and root must be added.
    json::Json a = args;
    a["root"] = missing;
    auto r = run_invoke({name, a.dump()});
    EXPECT_EQ(r.exit_code, 1) << name;
    // stderr is compared with its newline, so the message must be the path error unchanged, with
    // the missing path appended.
    EXPECT_EQ(r.err, "路径不存在: " + missing + "\n") << name;
  }
}

}  // namespace
}  // namespace tesselog::testing
