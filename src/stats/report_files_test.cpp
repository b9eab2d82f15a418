// Date-sensitive suites: ReportSections
#include "stats/report_files.h"

#include <gtest/gtest.h>

namespace tesselog::stats {
namespace {

using Sections = std::vector<ReportSection>;

// Headings are trimmed, so the first line opens the monthly wrapper. "## 插曲" closes it, dropping
// "### 忽略". "###乙" without a blank is content before any title and is lost, and " 二 " is trimmed.
// With yearly set, 月度工作总结 is no wrapper, so 甲 disappears.
TEST(ReportSections, WrapperRules) {
  // Blanks around headings, CRLF line ends, a wrapper closed by another heading and
  // opened again.
  const std::string text =
      "  ##   月度工作总结  \r\n"
      "###  甲 \r\n"
      "一\r\n"
      "\r\n"
      "## 插曲\n"
      "### 忽略\n"
      "## 年度工作总结\n"
      "###乙\n"
      "### 乙\n"
      "  二  \n";
  EXPECT_EQ(parse_markdown_sections(text, false), (Sections{{"甲", "一"}, {"乙", "二"}}));
  EXPECT_EQ(parse_markdown_sections(text, true), (Sections{{"乙", "二"}}));
  // Without a wrapper heading, no section is kept.
  EXPECT_EQ(parse_markdown_sections("### 无外层\n内容\n", false), Sections{});
  // The statistics block after the last section belongs to it.
  EXPECT_EQ(parse_markdown_sections("## 月度工作总结\n### a\nx\n```json\n{}\n```\n", false),
            (Sections{{"a", "x\n```json\n{}\n```"}}));
}

TEST(ReportSections, BoldItemsAndInsight) {
  // A mixed run of dashes and blanks before the label is skipped, and the full-width colon and
  // outer blanks go.
  EXPECT_EQ(extract_bold_item("--  - **效能附注**：  a b  \n", "效能附注"), "a b");
  EXPECT_EQ(extract_bold_item("**本期工作**\n", "效能附注"), std::nullopt);
  // The label must start the line once the dashes and blanks are skipped; text before it means no
  // match.
  EXPECT_EQ(extract_bold_item("x **本期工作**：y\n", "本期工作"), std::nullopt);
  auto insight = parse_insight_markdown("- **本期工作**：p\n");
  ASSERT_TRUE(insight);
  EXPECT_EQ(*insight, (ReportInsight{"p", "", "", {}}));
  auto summary = parse_yearly_summary_markdown("> AI 回看\n- **本期工作**：o\n- **下一步推进**：s\n");
  ASSERT_TRUE(summary);
  // The period stays empty for the caller, and sections stay empty because the text has no
  // wrapper. fromAi comes from the stamp line.
  EXPECT_EQ(*summary, (YearlySummary{"", "o", {}, "s", "", true}));
  EXPECT_EQ(serialize_yearly_summary(*summary),
            R"({"period":"","overview":"o","sections":[],"suggestion":"s","efficiencyNote":"","fromAi":true})");
  EXPECT_EQ(serialize_report_sections({{"t", "c"}}), R"([{"title":"t","content":"c"}])");
}

}  // namespace
}  // namespace tesselog::stats
