// Date-sensitive suites: ParseRecord
#include "journal/parse.h"

#include <gtest/gtest.h>

namespace tesselog::journal {
namespace {

// The fault a first-qualifying-line rule has: a content line starting with "→" or a
// rating token must stay content, and the real meta line at the end still counts.
TEST(ParseRecord, OnlyTheLastNonBlankLineIsTheMetaLine) {
  auto r =
      parse_record_markdown("# 计划\n\n## 09:30\n\n计划：\n→ 明天继续\n专2 是个好状态\n专2\n结束\n\n动2 → 写作\n\n",
                            "2024-05-01", "2024-05-01-计划.md");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content, "计划：\n→ 明天继续\n专2 是个好状态\n专2\n结束");
  EXPECT_EQ(r->ratings, (Ratings{2, 0, 0, 0, 0}));
  EXPECT_EQ(r->goal, "写作");

  // A last line that does not qualify is content; ratings stay 0.
  auto plain = parse_record_markdown("## 09:30\n动2\n结束\n", "2024-05-01", "f.md");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->content, "动2\n结束");
  EXPECT_EQ(plain->ratings, Ratings{});
  EXPECT_EQ(plain->goal, std::nullopt);
}

TEST(ParseRecord, MetaLineQualification) {
  struct Case {
    const char* line;
    bool qualifies;
    Ratings ratings;
    std::optional<std::string> goal;
  } cases[] = {
      {"动2 持3 反1 → 写作/第一章", true, {2, 0, 3, 0, 1}, "写作/第一章"},
      {"  → 写作  ", true, {}, "写作"},
      {"→", true, {}, std::nullopt},
      {"→   ", true, {}, std::nullopt},
      {"动1\u3000专2", true, {1, 2, 0, 0, 0}, std::nullopt},
      {"动1 动3", true, {3, 0, 0, 0, 0}, std::nullopt},
      {"动2→x→y", true, {2, 0, 0, 0, 0}, "x→y"},
      {"动1 专1 持1 情1 反1 动2", false, {}, std::nullopt},
      {"动4", false, {}, std::nullopt},
      {"动0", false, {}, std::nullopt},
      {"动22", false, {}, std::nullopt},
      {"好2", false, {}, std::nullopt},
      {"动2 好 → x", false, {}, std::nullopt},
      {"", false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = parse_meta_line(c.line);
    EXPECT_EQ(m.has_value(), c.qualifies) << c.line;
    if (!m || !c.qualifies) continue;
    EXPECT_EQ(m->ratings, c.ratings) << c.line;
    EXPECT_EQ(m->goal, c.goal) << c.line;
  }
}

TEST(ParseRecord, TimeHeadings) {
  EXPECT_EQ(parse_time_heading("## 09:30"), "09:30");
  EXPECT_EQ(parse_time_heading("##  09:30"), "09:30");
  EXPECT_EQ(parse_time_heading("  ## 09:30 \r"), "09:30");
  EXPECT_EQ(parse_time_heading("## 99:99"), "99:99");  // the reader checks the form only
  for (const char* bad : {"##09:30", "### 09:30", "# 09:30", "## 9:30", "## 09:30:00", "## 09-30", "## "}) {
    EXPECT_EQ(parse_time_heading(bad), std::nullopt) << bad;
  }
}

TEST(ParseRecord, HeadingWithTwoSpacesAndNoHeadingAtAll) {
  auto r = parse_record_markdown("##  14:05\r\n\r\n  缩进保留  \r\n", "2024-05-01", "2024-05-01-周报整理.md");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->time, "14:05");
  EXPECT_EQ(r->content, "  缩进保留  ");
  EXPECT_EQ(r->title, "周报整理");  // from the file name
  EXPECT_EQ(r->date, "2024-05-01");
  EXPECT_EQ(r->filename, "2024-05-01-周报整理.md");
  EXPECT_TRUE(r->topics.empty());

  EXPECT_EQ(parse_record_markdown("# 标题\n\n正文\n", "2024-05-01", "f.md"), std::nullopt);
  EXPECT_EQ(parse_record_markdown("", "2024-05-01", "f.md"), std::nullopt);
}

// Line ends are read line by line: a "\r" before a "\n" is never content, whatever
// the other lines end with; a byte-order mark before the first line is not text.
TEST(ParseRecord, MixedLineEndsAndByteOrderMark) {
  struct Case {
    const char* name;
    std::string text;
    std::string title, content;
    Ratings ratings;
  } cases[] = {
      {"headings LF, body CRLF", "# crlf\n\n## 11:13\n\na\r\nb\r\n", "crlf", "a\nb", {}},
      {"body CRLF, meta LF", "## 11:13\r\n\r\na\r\n\r\nb\n\n动2\r\n", "f", "a\n\nb", {2, 0, 0, 0, 0}},
      {"CRLF throughout", "# t\r\n\r\n## 11:13\r\n\r\na\r\nb\r\n", "t", "a\nb", {}},
      {"a lone \\r stays", "## 11:13\na\rb\nc\r", "f", "a\rb\nc\r", {}},
      {"byte-order mark", "\xEF\xBB\xBF# 标题\n\n## 11:13\n\nx\n", "标题", "x", {}},
      {"byte-order mark on the heading", "\xEF\xBB\xBF## 11:13\r\nx\r\n", "f", "x", {}},
  };
  for (const auto& c : cases) {
    auto r = parse_record_markdown(c.text, "2024-05-01", "2024-05-01-f.md");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->time, "11:13") << c.name;
    EXPECT_EQ(r->title, c.title) << c.name;
    EXPECT_EQ(r->content, c.content) << c.name;
    EXPECT_EQ(r->ratings, c.ratings) << c.name;
  }
}

TEST(ParseRecord, TitleLineAndFileNameFallback) {
  auto titled = parse_record_markdown("\n  # 真标题  \n## 08:00\nx", "2024-05-01", "2024-05-01-别的.md");
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->title, "真标题");

  auto blank_title = parse_record_markdown("#   \n## 08:00\nx", "2024-05-01", "2024-05-01-别的.md");
  ASSERT_TRUE(blank_title);
  EXPECT_EQ(blank_title->title, "别的");

  EXPECT_EQ(title_from_filename("2024-05-01-周报整理.md"), "周报整理");
  EXPECT_EQ(title_from_filename("2024-05-01-周报整理"), "周报整理");
  EXPECT_EQ(title_from_filename("2024-05-01-.md"), "");
  EXPECT_EQ(title_from_filename("2024-05-01.md"), "");
  EXPECT_EQ(title_from_filename("20240501abcdef.md"), "");  // no two "-" among the first 11 bytes
  // Byte 11 falls inside 周 (bytes 9..11): no clean cut, so no title and no crash.
  EXPECT_EQ(title_from_filename("2024-05-1周报.md"), "");
}

TEST(ParseRecord, ContentLinesAreKeptAsWritten) {
  auto r = parse_record_markdown("## 09:30\n\n \n\ta\n   \nb  \n\n\n", "d", "f");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content, "\ta\n\nb  ");
  // A later heading-shaped line is content; the first heading gives the time.
  auto two = parse_record_markdown("## 09:30\na\n## 10:00\nb", "d", "f");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->time, "09:30");
  EXPECT_EQ(two->content, "a\n## 10:00\nb");
}

}  // namespace
}  // namespace tesselog::journal
