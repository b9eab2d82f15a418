// Date-sensitive suites: StatsCalendar StatsSentences StatsLabels StatsDaily StatsYearly
#include "stats/period.h"

#include <gtest/gtest.h>

#include <limits>

#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "util/text.h"

namespace tesselog::stats {
namespace {

// Fills every field the calendar, label and daily tests read; the fixed title lets entry_title
// show that a record's own title is used as it stands.
journal::Record rec(std::string date, std::string time, std::string filename, std::vector<std::string> topics = {}) {
  journal::Record r;
  r.date = std::move(date);
  r.time = std::move(time);
  r.filename = std::move(filename);
  r.title = "自带标题";
  r.topics = std::move(topics);
  return r;
}

// Any date of a week gives that week's Monday as start and Sunday as end. For example, 2021-01-01
// is a Friday, so its Monday is 2020-12-28 and its Thursday is 2020-12-31, which makes the week
// 2020-w53. The label's year is not zero-padded ("24-w10"), while the dates are padded to four
// digits.
TEST(StatsCalendar, WeekDatesAndIsoWeeks) {
  const struct {
    const char* date;
    const char* start;
    const char* end;
    const char* period;
  } weeks[] = {
      {"2024-03-06", "2024-03-04", "2024-03-10", "2024-w10"},
      {"2021-01-01", "2020-12-28", "2021-01-03", "2020-w53"},
      {"2024-12-30", "2024-12-30", "2025-01-05", "2025-w01"},
      {"2024-02-04", "2024-01-29", "2024-02-04", "2024-w05"},
      {"+024-03-06", "0024-03-04", "0024-03-10", "24-w10"},  // the year reader takes a "+"
      // Year ends: the week belongs to the year of its Thursday.
      {"2020-12-31", "2020-12-28", "2021-01-03", "2020-w53"},
      {"2021-01-03", "2020-12-28", "2021-01-03", "2020-w53"},
      {"2021-01-04", "2021-01-04", "2021-01-10", "2021-w01"},
      {"2025-12-29", "2025-12-29", "2026-01-04", "2026-w01"},  // Wednesday 12-31, Thursday 01-01
      {"2025-12-31", "2025-12-29", "2026-01-04", "2026-w01"},
      {"2026-01-01", "2025-12-29", "2026-01-04", "2026-w01"},
      {"2026-12-31", "2026-12-28", "2027-01-03", "2026-w53"},
      {"2027-01-01", "2026-12-28", "2027-01-03", "2026-w53"},
      {"2027-01-03", "2026-12-28", "2027-01-03", "2026-w53"},
      {"2027-01-04", "2027-01-04", "2027-01-10", "2027-w01"},
      // Weeks holding a summer-time change (in zones that have one): whole days still.
      {"2026-03-08", "2026-03-02", "2026-03-08", "2026-w10"},
      {"2026-11-01", "2026-10-26", "2026-11-01", "2026-w44"},
  };
  for (const auto& w : weeks) {
    auto r = iso_week_range(w.date);
    // ASSERT rather than EXPECT, so an empty result stops this test before the dereferences below.
    ASSERT_TRUE(r) << w.date;
    EXPECT_EQ(r->start, w.start);
    EXPECT_EQ(r->end, w.end);
    EXPECT_EQ(iso_period(*r), w.period);
  }
  // Refused inputs are unpadded fields, impossible days (Feb 30, and Feb 29 in the non-leap 2023),
  // months 0 and 13, other separators, the empty text, a trailing blank, a sign inside a field and
  // a doubled sign.
  for (const char* bad : {"2024-3-6", "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "2024/03/06", "",
                          "2024-03-06 ", "2024--3-06", "++24-03-06"}) {
    EXPECT_FALSE(iso_week_range(bad)) << bad;
  }
  // Steps cross a leap day forwards and a month end backwards: 2024-03-01 minus 7 days is
  // 2024-02-23.
  EXPECT_EQ(add_days("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(add_days("2024-03-01", -7), "2024-02-23");
  // Text that is no date counts as 1970-01-01, so adding one day gives 1970-01-02.
  EXPECT_EQ(add_days("bad", 1), "1970-01-02");
}

// Real months give 28 to 31 days, with 1900 not leap and 2000 leap. Outside the calendar the
// results are fixed by the test: month 0 gives 31, month 13 and the largest uint32 give 30, and
// the largest int32 year gives 30 even for December.
TEST(StatsCalendar, MonthLengthsNeverWrap) {
  const struct {
    std::int32_t year;
    std::uint32_t month;
    std::uint32_t days;
  } cases[] = {
      {2024, 2, 29}, {2025, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2025, 12, 31}, {2025, 4, 30}, {2026, 7, 31},
      {2025, 13, 30}, {2025, 0, 31}, {2025, std::numeric_limits<std::uint32_t>::max(), 30},
      {std::numeric_limits<std::int32_t>::max(), 12, 30}, {std::numeric_limits<std::int32_t>::max(), 5, 30},
  };
  for (const auto& c : cases) EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(StatsFigures, AveragesAndOneDecimal) {
  std::vector<journal::Record> rs(3);
  rs[0].ratings.focus = 3;
  rs[2].ratings.focus = 2;
  // The record with focus 0 is left out, so the average is (3 + 2) / 2 = 2.5, not 5 / 3. When
  // every value is zero, the result is 0.0.
  EXPECT_EQ(average_rating(rs, Dimension::Focus), 2.5f);
  EXPECT_EQ(average_rating(rs, Dimension::Affect), 0.0f);
  // f32_json prints a float's shortest digits, keeps ".0" on whole numbers, and turns NaN into
  // JSON null.
  EXPECT_EQ(json::dump_compact(f32_json(7.0f / 3.0f)), "2.3333333");
  EXPECT_EQ(json::dump_compact(f32_json(2.0f)), "2.0");
  EXPECT_EQ(json::dump_compact(f32_json(std::numeric_limits<float>::quiet_NaN())), "null");
  // Rounding works on the stored float: 2.25f and 2.75f are exact halves and go to the even digit
  // (2.2, 2.8); 2.35f is slightly below 2.35 and gives 2.3; 0.05f is slightly above and gives 0.1.
  const std::pair<float, const char*> decimals[] = {{2.25f, "2.2"}, {2.75f, "2.8"}, {0.05f, "0.1"}, {2.35f, "2.3"} /* 2.3499999… */,
                                                    {7.0f / 3.0f, "2.3"}, {0.0f, "0.0"}};
  for (const auto& [f, text] : decimals) EXPECT_EQ(one_decimal(f), text) << f;
  // The note is empty only when all three averages are zero; otherwise each one is shown with one
  // decimal, zeros included.
  EXPECT_EQ(averages_note(0, 0, 0), "");
  EXPECT_EQ(averages_note(2.5f, 2.0f, 0), "能动性 2.5、专注 2.0、持续性 0.0");
  // Strict comparisons in f32.
  EXPECT_EQ(trend_word(2.5f, 2.0f), "up");
  // Gaps of 0.1 and 0.15 stay flat, while 0.5 counts as up and -1.0 as down.
  EXPECT_EQ(trend_word(2.2f, 2.1f), "flat");
  EXPECT_EQ(trend_word(1.0f, 2.0f), "down");
  EXPECT_EQ(trend_word(1.15f, 1.0f), "flat");
}

TEST(StatsSentences, TopicOrderInEachSentence) {
  EXPECT_EQ(period_progress_sentence({}, 0), "本期无工作记录");
  EXPECT_EQ(period_progress_sentence({}, 3), "本期完成 3 项工作");
  const TopicCounts week = {{"写作", 2}, {"阅读", 2}, {"运动", 1}, {"整理", 1}};
  // At most three topics are listed, by count descending and then by the name's byte order: 整理
  // comes before 运动 at one each. The number counts the topics listed, not all four.
  EXPECT_EQ(period_progress_sentence(week, 6), "本期推进 3 条工作主线：写作（2 项）、阅读（2 项）、整理（1 项）");
  // The suggestion names the first topic in that same order.
  EXPECT_EQ(weekly_suggestion(week), "下一步可继续推进「写作」直至交付");
  EXPECT_EQ(weekly_suggestion({}), "可从记录一项已完成的工作开始");

  const TopicCounts five = {{"E", 1}, {"D", 1}, {"C", 2}, {"B", 3}, {"A", 3}, {"AB", 3}};
  // At three each, byte order puts A before AB before B, so C at two drops out of the list.
  EXPECT_EQ(monthly_pattern(five, 13), "本月推进 3 条工作主线：A（3 项）、AB（3 项）、B（3 项）");
  const TopicCounts abcde = {{"E", 1}, {"D", 1}, {"C", 2}, {"B", 3}, {"A", 3}};
  EXPECT_EQ(monthly_pattern(abcde, 10), "本月推进 3 条工作主线：A（3 项）、B（3 项）、C（2 项）");
  EXPECT_EQ(monthly_suggestion(abcde), "下月可继续推进「A」直至交付");
  EXPECT_EQ(monthly_pattern({}, 0), "本月无工作记录");
  // With no topics, the sentence falls back to the record count, or to "no records" when the count
  // is zero.
  EXPECT_EQ(monthly_pattern({}, 4), "本月完成 4 项工作");
  // The yearly sentence counts every distinct topic; equal counts may come in any order.
  const auto yearly = progress_sentence(abcde, 10);
  EXPECT_TRUE(yearly == "本期推进 5 条工作主线：A（3 项）、B（3 项）、C（2 项）" ||
              yearly == "本期推进 5 条工作主线：B（3 项）、A（3 项）、C（2 项）")
      << yearly;
  EXPECT_EQ(progress_sentence({}, 0), "");
  // The yearly sentence is empty when there is nothing at all; records without topics are counted
  // as records.
  EXPECT_EQ(progress_sentence({}, 2), "本期推进 2 条工作记录");
}

TEST(StatsLabels, SlugsTitlesAndSnippets) {
  // The slug is the text between the date's "-" and ".md". A name with nothing after the date, or
  // with another extension, gives none.
  EXPECT_EQ(daily_entry_slug("2024-03-05-写周报.md"), "写周报");
  EXPECT_EQ(daily_entry_slug("2024-03-05-a.md"), "a");
  EXPECT_EQ(daily_entry_slug("2024-03-05.md"), std::nullopt);
  EXPECT_EQ(daily_entry_slug("2024-03-05-abc.txt"), std::nullopt);
  // A character over byte 11: the cut moves to the next character.
  const auto cut = daily_entry_slug("2024-03-05写报告.md");
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, "报告");
  // The cut moving past the only character leaves an empty slug, which is not the same as none.
  EXPECT_EQ(daily_entry_slug("2024-03-05写.md"), "");
  EXPECT_EQ(entry_title(rec("2024-03-05", "09:00", "2024-03-05.md")), "自带标题");

  // Titles: (date, time) order, no repeats, a limit on what is kept.
  std::vector<journal::Record> rs;
  // i % 5 spreads the 45 records over 03-09 down to 03-05, with times 09:10 to 09:54. That gives
  // nine records on 03-05 (i = 4, 9, …, 44) and then 03-06 first at i = 3.
  for (int i = 0; i < 45; ++i) {
    const std::string date = "2024-03-0" + std::to_string(9 - i % 5);
    rs.push_back(rec(date, "09:" + std::to_string(10 + i), date + "-t" + std::to_string(i) + ".md"));
  }
  rs.push_back(rec("2024-03-05", "23:00", "2024-03-05-t4.md"));  // repeats "2024-03-05 t4"
  // Sorted by (date, time), 2024-03-05 t4 at 09:14 comes first and its 23:00 repeat is dropped.
  // The nine 03-05 titles fill places 0 to 8, and the 40 kept are cut from 45 distinct titles.
  const auto titles = record_titles(record_refs(rs), 40);
  ASSERT_EQ(titles.size(), 40u);
  EXPECT_EQ(titles[0], "2024-03-05 t4");
  EXPECT_EQ(std::ranges::count(titles, std::string("2024-03-05 t4")), 1);
  EXPECT_EQ(titles[9], "2024-03-06 t3");

  journal::Record long_text = rec("2024-03-05", "09:00", "x");
  // The leading tab is dropped, and each run of whitespace (tab, newlines, ASCII blank,
  // ideographic space) becomes one space.
  long_text.content = "\t开头\n\n";
  for (int i = 0; i < 60; ++i) long_text.content += "字";
  long_text.content += " \u3000尾";
  const auto snippet = record_snippet(long_text);
  // The body is cut to 50 characters: 开头 (2) + space (1) + 47 × 字. The date and its space add 11
  // more, giving 61 in all.
  std::string expected = "2024-03-05 开头 ";
  for (int i = 0; i < 47; ++i) expected += "字";
  EXPECT_EQ(snippet, expected);
  EXPECT_EQ(text::char_count(snippet), 11u + 50u);
  // Empty content still keeps the date and its trailing space.
  EXPECT_EQ(record_snippet(rec("2024-03-05", "09:00", "x")), "2024-03-05 ");
}

TEST(StatsDaily, HighlightAndBreakpointFromRecords) {
  std::vector<journal::Record> rs = {rec("2024-05-01", "09:00", "2024-05-01-a.md", {"写作"}),
                                     rec("2024-05-01", "10:00", "2024-05-01-b.md", {"阅读", "写作"})};
  rs[0].ratings = {3, 1, 0, 1, 0};
  rs[1].ratings = {2, 0, 1, 2, 0};
  rs[1].goal = "/开头是斜杠";
  // The highlight and breakpoint each pick one record from the ratings, and the comments below
  // give how ties are broken.
  const auto s = daily_stat_from_records("2024-05-01", rs);
  // A tie at 4 goes to the later record, whose initiative 2 gives no highlight,
  // although the earlier one would have qualified.
  EXPECT_FALSE(s.highlight);
  ASSERT_TRUE(s.breakpoint);
  EXPECT_EQ(s.breakpoint->text, "a");  // tie at 1: the earlier one
  // Only one goal entry comes out, and it is empty, although the later record's goal starts with
  // "/".
  EXPECT_EQ(s.goals_touched, std::vector<std::string>{""});
  // Each topic is listed once, although 写作 appears in both records.
  EXPECT_EQ(s.topics_touched, (std::vector<std::string>{"写作", "阅读"}));
}

TEST(StatsYearly, NamesTheScanAccepts) {
  // Only the shape is checked: digits, dashes and ".md". Month 13, day 45, all zeros and text
  // straight after the day with no dash all pass.
  for (const char* name : {"2024-03-05.md", "2024-03-05-x.md", "2024-13-45写.md", "0000-00-00.md"}) {
    EXPECT_TRUE(is_yearly_record_name(name)) << name;
  }
  // A one-digit field, another extension, underscores, or a name without a date prefix is refused.
  for (const char* name : {"2024-03-5.md", "2024-03-05.txt", "2024_03_05.md", "notes.md", ".md", "2024-3-05-a.md"}) {
    EXPECT_FALSE(is_yearly_record_name(name)) << name;
  }
}

}  // namespace
}  // namespace tesselog::stats
