// Date-sensitive suites: ReportText ReportKindArgument
#include "llm/report.h"

#include <gtest/gtest.h>

#include <chrono>

#include "util/clock.h"

namespace tesselog::llm {
namespace {

using namespace std::chrono;

// Fixes the clock at 2025-03-01 08:15 UTC so that the stamp line in kHead is stable.
class ReportText : public ::testing::Test {
 protected:
  clock::ScopedFixedClock clock_{sys_days{2025y / March / 1} + 8h + 15min};
};

// Everything between the title and the optional middle part: the AI stamp for the fixed clock and
// the two fixed insight lines.
constexpr std::string_view kHead =
    "\n\n> AI 回看 · 生成于 2025-03-01T08:15:00Z\n\n## 本期工作回顾\n\n- **本期工作**：做了 A\n- **下一步推进**：做 B";
// The statistics block that closes every report, here for the statistics {"n":1}.
constexpr std::string_view kTail =
    "\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n{\"n\":1}\n```\n\n</details>\n";

// Each case renders the same insight under one kind and note, and compares the result with title +
// kHead + middle + kTail.
TEST_F(ReportText, FileLayoutByKindNoteAndSections) {
  const std::vector<ReportSection> two = {{"进展", "第一行\n第二行"}, {"风险", "无"}};
  const std::string sections_block = "\n\n## 月度工作总结\n\n### 进展\n\n第一行\n第二行\n\n### 风险\n\n无\n";
  const struct {
    std::string kind;
    std::string note;
    std::vector<ReportSection> sections;
    std::string title;
    std::string middle;  // between the suggestion line and the details block
  } cases[] = {
      // A monthly reply without sections: exactly one empty line before <details>.
      {"monthly", "", {}, "# 月报 P", ""},
      // Two sections: one empty line between them, two before <details>.
      {"monthly", "", two, "# 月报 P", sections_block},
      {"yearly", "", {{"主线", "c"}}, "# 年报 P", "\n\n## 年度工作总结\n\n### 主线\n\nc\n"},
      // Daily and weekly never write sections.
      {"daily", "", two, "# 日报 P", ""},
      {"weekly", "", two, "# 周报 P", ""},
      {"catchup", "", two, "# 报告 P", ""},
      // A blank note (Unicode white space included) gives no line; a note is written untrimmed.
      {"daily", " \n\t\u3000", {}, "# 日报 P", ""},
      {"daily", "  偏低 ", {}, "# 日报 P", "\n- **效能附注**：  偏低 "},
  };
  // The kind and note are printed on failure, since several cases share a kind.
  for (const auto& c : cases) {
    const ReportInsight insight{"做了 A", "做 B", c.note, c.sections};
    EXPECT_EQ(render_report_markdown(c.kind, "P", "{\"n\":1}", insight),
              c.title + std::string(kHead) + c.middle + std::string(kTail))
        << c.kind << " " << c.note;
  }
}

// A report written by rules says so in its stamp line, and only there.
TEST_F(ReportText, RulesReportsCarryTheirOwnStamp) {
  const ReportInsight insight{"做了 A", "做 B", "", {}};
  // Builds the AI-authored expectation and swaps only its stamp text, which proves that nothing
  // else changes with the author.
  std::string expected = "# 月报 P" + std::string(kHead) + std::string(kTail);
  expected.replace(expected.find("> AI 回看"), std::string_view("> AI 回看").size(), "> 规则回看");
  EXPECT_EQ(render_report_markdown("monthly", "P", "{\"n\":1}", insight, ReportAuthor::Rules), expected);
  EXPECT_EQ(kind_label(ReportKind::Weekly), "周报");
  EXPECT_EQ(kind_label(ReportKind::Yearly), "年报");
}

// HTML and a line that looks like a Markdown heading pass into the file unchanged, inside the work
// line.
TEST_F(ReportText, ModelTextIsWrittenVerbatim) {
  const ReportInsight insight{"<script>x</script>\n# 不是标题", "`a`", "", {}};
  const auto text = render_report_markdown("daily", "2025-03-01", "{}", insight);
  EXPECT_NE(text.find("- **本期工作**：<script>x</script>\n# 不是标题\n- **下一步推进**：`a`\n\n<details>"),
            std::string::npos);
}

// Pins the full prompt text for both frames, each with lines and with an empty list.
TEST(ReportPrompts, TitlesSnippetsAndEmptyLists) {
  EXPECT_EQ(build_report_prompt("日报 2025-03-01", "{\"a\":1}", {"2025-03-01 甲", "2025-03-01 乙"}),
            "周期：日报 2025-03-01\n\n本期记录标题清单（pattern 须引用其中具体词）：\n- 2025-03-01 甲\n- 2025-03-01 "
            "乙\n\n统计：\n{\"a\":1}");
  EXPECT_EQ(build_report_prompt("L", "{}", {}),
            "周期：L\n\n本期记录标题清单（pattern 须引用其中具体词）：\n（本期无记录标题）\n\n统计：\n{}");
  EXPECT_EQ(
      build_report_prompt_with_snippets("月报 2025-02", "{}", {"2025-02-03 写"}),
      "周期：月报 2025-02\n\n本期记录正文片段清单（pattern 须引用其中具体工作内容）：\n- 2025-02-03 写\n\n统计：\n{}");
  EXPECT_EQ(build_report_prompt_with_snippets("L", "{}", {}),
            "周期：L\n\n本期记录正文片段清单（pattern 须引用其中具体工作内容）：\n（本期无记录正文）\n\n统计：\n{}");
}

// The \r\n inside a section comes out as "\r ", since only line feeds are replaced, and a month
// without sections gets its placeholder.
TEST(ReportPrompts, YearlyPromptJoinsDigests) {
  const std::vector<MonthDigest> months = {
      {"2025-01", "一月主线", {{"甲", "一\n二\r\n三"}, {"乙", "x"}}},
      {"2025-03", "三月主线", {}},
  };
  const std::vector<WeekDigest> weeks = {{"2025-w03", "周甲"}, {"2025-w10", "周乙"}};
  EXPECT_EQ(build_yearly_prompt("2025", "{\"y\":1}", months, weeks),
            "年度：2025\n全年统计：{\"y\":1}\n\n重新生成的各月工作总结：\n"
            "- 2025-01:\n  主线：一月主线\n  章节：\n    - 甲：一 二\r 三\n    - 乙：x\n\n"
            "- 2025-03:\n  主线：三月主线\n  章节：\n    （无结构化章节）\n\n"
            "各月代表周总结：\n- 2025-w03: 周甲\n- 2025-w10: 周乙\n\n"
            "请基于以上月度与周度总结，生成年度工作回顾。注意：不是简单罗列每月内容，而是跨月综合、提炼全年主线。");
  // The year label is inserted as given, even "-5"; empty digests give both placeholders.
  EXPECT_EQ(
      build_yearly_prompt("-5", "{}", {}, {}),
      "年度：-5\n全年统计：{}\n\n重新生成的各月工作总结：\n（暂无月度总结）\n\n各月代表周总结：\n（暂无代表周总结）\n\n"
      "请基于以上月度与周度总结，生成年度工作回顾。注意：不是简单罗列每月内容，而是跨月综合、提炼全年主线。");
}

// The yearly reply's period ("ignored") and from_ai flag do not reach the insight, and the insight
// serializes in pattern, suggestion, efficiencyNote, sections order.
TEST(ReportPrompts, YearlyReplyBecomesTheInsight) {
  YearlySummary reply{"ignored", "总述", {{"t", "c"}}, "建议", "附注", true};
  EXPECT_EQ(insight_from_yearly(reply), (ReportInsight{"总述", "建议", "附注", {{"t", "c"}}}));
  EXPECT_EQ(
      serialize_report_insight(insight_from_yearly(reply)),
      R"({"pattern":"总述","suggestion":"建议","efficiencyNote":"附注","sections":[{"title":"t","content":"c"}]})");
}

// Each identifier decodes back to its kind; a capitalized name and an integer fail with different
// error texts.
TEST(ReportKindArgument, OnlyTheFourIdentifiers) {
  for (auto k : {ReportKind::Daily, ReportKind::Weekly, ReportKind::Monthly, ReportKind::Yearly}) {
    EXPECT_EQ(json::decode<ReportKind>(json::Json(std::string(kind_id(k)))), k);
  }
  EXPECT_EQ(json::decode<ReportKind>(json::Json("Daily")).error().text(),
            "unknown variant `Daily`, expected one of `daily`, `weekly`, `monthly`, `yearly`");
  EXPECT_EQ(json::decode<ReportKind>(json::Json(3)).error().text(), "invalid type: integer `3`, expected enum ReportKind");
}

}  // namespace
}  // namespace tesselog::llm
