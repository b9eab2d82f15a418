// The report-file commands end to end through tesselog_invoke: reading the raw text,
// the insights and the yearly summary, listing monthly reports and clearing one.
// Date-sensitive suites: ReportFiles
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tesselog::testing {
namespace {

// Each command runs through run_invoke, which takes the command name and its arguments as a JSON
// string and returns the exit code and the output streams. The helpers always fill in root with
// the temporary workspace.
class ReportFiles : public ::testing::Test {
 protected:
  fs::path report(const std::string& kind, const std::string& period) const {
    return ws_.path() / "summary" / kind / (period + ".md");
  }
  ProcessResult invoke(const std::string& name, json::Json args) {
    args["root"] = ws_.path().string();
    return run_invoke({name, args.dump()});
  }
  // The answer of a command that must succeed, parsed.
  json::Json ok(const std::string& name, json::Json args) {
    // A failure already marks the test through the expectations; the null fallback only lets the
    // test run on.
    auto r = invoke(name, std::move(args));
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    auto parsed = json::parse(r.out);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : json::Json();
  }

  TempDir ws_;
};

// A monthly report as the report writer lays it out.
constexpr std::string_view kMonthly =
    "# 2024-03 月报\n"
    "\n"
    "> AI 回看 · 生成于 2024-04-01 10:00\n"
    "\n"
    "- **本期工作**：推进了评审\n"
    "- **下一步推进**：完成终稿\r\n"
    "- **效能附注**：专注偏低\n"
    "\n"
    "## 月度工作总结\n"
    "这一行不属于任何小节\n"
    "### 进展\n"
    "  - 第一项\n"
    "\n"
    "    缩进的第二项\n"
    "### 风险\n"
    "#### 细节仍是内容\n"
    "## 其他\n"
    "### 不算\n"
    "被忽略\n";

// As kMonthly shows, sections come only from ### headings under "## 月度工作总结" and end at the next
// "##". Text before the first ### is dropped, content is trimmed, "####" stays content, and a
// trailing "\r" on an item line is removed.
TEST_F(ReportFiles, InsightsFromTheWriterLayout) {
  write_file(report("monthly", "2024-03"), kMonthly);
  const auto insight = ok("read_monthly_insight", {{"period", "2024-03"}});
  EXPECT_EQ(insight, json::parse(R"({"pattern":"推进了评审","suggestion":"完成终稿","efficiencyNote":"专注偏低",)"
                                 R"("sections":[{"title":"进展","content":"- 第一项\n\n    缩进的第二项"},)"
                                 R"({"title":"风险","content":"#### 细节仍是内容"}],"fromAi":true})")
                         .value());
  // Key order of the answer.
  auto r = invoke("read_monthly_insight", {{"period", "2024-03"}});
  // The raw output must list its keys in this order: pattern, suggestion, efficiencyNote,
  // sections.
  EXPECT_TRUE(r.out.starts_with(R"({"pattern":"推进了评审","suggestion":"完成终稿","efficiencyNote":"专注偏低","sections":[)"));

  // The raw text comes back unchanged.
  EXPECT_EQ(ok("read_report_cache", {{"kind", "monthly"}, {"period", "2024-03"}}), std::string(kMonthly));
  // A weekly report has no wrapper: no sections.
  write_file(report("weekly", "2024-03-04"), "- **本期工作**：一周\n### 游离\n内容\n");
  // A weekly file has no wrapper heading, so "### 游离" yields no sections. Missing items come back
  // as empty strings, and without a stamp fromAi is false.
  EXPECT_EQ(ok("read_weekly_insight", {{"period", "2024-03-04"}}),
            json::parse(R"({"pattern":"一周","suggestion":"","efficiencyNote":"","sections":[],"fromAi":false})").value());
}

// The read answers say who wrote a report, by its stamp line: the AI's, the
// rules' (the catch-up runner), or none (a report written by hand).
TEST_F(ReportFiles, InsightsSayWhoWroteThem) {
  // Only the AI stamp sets fromAi. The rules stamp and a missing stamp both give false, for both
  // the monthly and the weekly reader.
  const struct {
    std::string stamp;
    bool from_ai;
  } cases[] = {
      {"> AI 回看 · 生成于 2024-04-01T10:00:00Z\n", true},
      {"> 规则回看 · 生成于 2024-04-01T10:00:00Z\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    write_file(report("monthly", "2024-03"), "# 月报 2024-03\n\n" + c.stamp + "\n- **本期工作**：x\n");
    write_file(report("weekly", "2024-03-04"), "# 周报 2024-03-04\n\n" + c.stamp + "\n- **本期工作**：y\n");
    EXPECT_EQ(ok("read_monthly_insight", {{"period", "2024-03"}})["fromAi"], c.from_ai) << c.stamp;
    EXPECT_EQ(ok("read_weekly_insight", {{"period", "2024-03-04"}})["fromAi"], c.from_ai) << c.stamp;
  }
}

// Leading spaces, one or more "- " prefixes, a full-width or ASCII colon or just a space are all
// accepted, and only one colon is removed. A "* " bullet or a leading tab is not recognised, so
// the whole answer is null.
TEST_F(ReportFiles, BoldItemVariants) {
  const struct {
    std::string line;
    json::Json pattern;  // null: not recognised
  } cases[] = {
      {"  - **本期工作**：推进了评审", "推进了评审"},
      {"**本期工作**: x", "x"},
      {"- - **本期工作** x", "x"},
      {"-**本期工作**：：两个冒号只去一个", "：两个冒号只去一个"},
      {"* **本期工作**：星号", nullptr},
      {"\t- **本期工作**：制表符", nullptr},
      {"- **本期工作**", ""},
  };
  for (const auto& c : cases) {
    write_file(report("weekly", "2024-03-04"), c.line + "\n");
    auto got = ok("read_weekly_insight", {{"period", "2024-03-04"}});
    if (c.pattern.is_null()) {
      EXPECT_TRUE(got.is_null()) << c.line;
    } else {
      EXPECT_EQ(got["pattern"], c.pattern) << c.line;
    }
  }
  // The first matching line wins; a value over two lines gives its first line.
  write_file(report("yearly", "2024"), "- **本期工作**：第一行\n续行\n- **本期工作**：又一次\n");
  // Only the first matching item counts, and a value ends at its own line.
  EXPECT_EQ(ok("read_yearly_insight", {{"period", "2024"}})["pattern"], "第一行");
  // Without the pattern item there is no insight, whatever else the file holds.
  write_file(report("monthly", "2024-05"), "- **下一步推进**：x\n## 月度工作总结\n### a\nb\n");
  EXPECT_TRUE(ok("read_monthly_insight", {{"period", "2024-05"}}).is_null());
}

// read_yearly_insight takes sections from the monthly wrapper, whereas read_yearly_summary reads
// only "## 年度工作总结". Here, therefore, the summary has no sections.
TEST_F(ReportFiles, YearlySummaryTakesOnlyTheYearlyWrapper) {
  write_file(report("yearly", "2024"),
             "- **本期工作**：一年\n- **下一步推进**：明年\n## 月度工作总结\n### 一月\n开局\n");
  auto insight = ok("read_yearly_insight", {{"period", "2024"}});
  EXPECT_EQ(insight["sections"], json::parse(R"([{"title":"一月","content":"开局"}])").value());
  // The raw output ends with a newline after the JSON.
  auto r = invoke("read_yearly_summary", {{"year", "2024"}});
  EXPECT_EQ(r.out, R"({"period":"2024","overview":"一年","sections":[],"suggestion":"明年","efficiencyNote":"","fromAi":false})"
                   "\n");

  write_file(report("yearly", "2023"),
             "> AI 回看 · 生成于 2024-01-01\n- **本期工作**：上一年\n## 年度工作总结\n### 主线\n写作\n");
  auto s = ok("read_yearly_summary", {{"year", "2023"}});
  EXPECT_EQ(s["period"], "2023");
  EXPECT_EQ(s["fromAi"], true);
  EXPECT_EQ(s["sections"], json::parse(R"([{"title":"主线","content":"写作"}])").value());
  // A missing yearly file answers null.
  EXPECT_TRUE(ok("read_yearly_summary", {{"year", "2022"}}).is_null());
}

TEST_F(ReportFiles, MonthlyListTakesOnlyMonthNames) {
  EXPECT_EQ(ok("list_monthly_summaries", json::Json::object()), json::Json::array());
  // Only names of the form YYYY-MM with a .md extension are listed, sorted. "2024-1.md",
  // "abcd-03.md", "notes.md" and the .txt file are left out.
  for (const char* name : {"2024-03.md", "2024-1.md", "2023-12.md", "notes.md", "2024-03.txt", "abcd-03.md"}) {
    write_file(ws_.path() / "summary" / "monthly" / name, "x");
  }
  fs::create_directories(ws_.path() / "summary" / "monthly" / "2022-01.md");  // the entry type is not checked
  EXPECT_EQ(ok("list_monthly_summaries", json::Json::object()),
            json::parse(R"(["2022-01","2023-12","2024-03"])").value());
}

TEST_F(ReportFiles, RefusedNamesReadNothingAndDeleteNothing) {
  // Files that a path escape would reach.
  write_file(ws_.path() / "x.md", "- **本期工作**：外面\n");
  write_file(ws_.path() / "summary" / "x.md", "- **本期工作**：外面\n");
  write_file(ws_.path() / "summary" / "monthly.md", "- **本期工作**：外面\n");
  write_file(report("monthly", "2024-03"), "- **本期工作**：留着\n");
  // These kind and period pairs cover escapes, empty and dot names, backslashes, drive-like names,
  // an embedded NUL and a kind in the wrong case. Reading and clearing each one must answer null
  // and touch nothing.
  const std::pair<std::string, std::string> refused[] = {
      {"../..", "x"}, {"monthly", "../x"}, {"monthly", "../../x"}, {"..", "monthly"}, {"notes", "2024-03"},
      {"monthly", ""}, {"monthly", "."}, {"monthly", ".."}, {"monthly", "a\\b"}, {"monthly", "c:x"},
      {"monthly", std::string("2024-03\0x", 9)}, {"", "2024-03"}, {"Monthly", "2024-03"}};
  for (const auto& [kind, period] : refused) {
    EXPECT_TRUE(ok("read_report_cache", {{"kind", kind}, {"period", period}}).is_null()) << kind << "|" << period;
    EXPECT_TRUE(ok("clear_report_cache", {{"kind", kind}, {"period", period}}).is_null()) << kind << "|" << period;
    if (kind == "monthly") {
      EXPECT_TRUE(ok("read_monthly_insight", {{"period", period}}).is_null()) << period;
    }
  }
  EXPECT_TRUE(fs::exists(ws_.path() / "x.md"));
  EXPECT_TRUE(fs::exists(ws_.path() / "summary" / "x.md"));
  EXPECT_TRUE(fs::exists(ws_.path() / "summary" / "monthly.md"));
  EXPECT_TRUE(fs::exists(report("monthly", "2024-03")));
}

// Clearing removes only the named file, and clearing it a second time is not an error.
TEST_F(ReportFiles, ClearDeletesOneFileAndOnlyFiles) {
  write_file(report("weekly", "2024-03-04"), "x");
  write_file(report("weekly", "2024-03-11"), "y");
  EXPECT_TRUE(ok("clear_report_cache", {{"kind", "weekly"}, {"period", "2024-03-04"}}).is_null());
  EXPECT_FALSE(fs::exists(report("weekly", "2024-03-04")));
  EXPECT_TRUE(fs::exists(report("weekly", "2024-03-11")));
  // Missing file: nothing to do.
  EXPECT_TRUE(ok("clear_report_cache", {{"kind", "weekly"}, {"period", "2024-03-04"}}).is_null());
  EXPECT_TRUE(ok("read_report_cache", {{"kind", "weekly"}, {"period", "2024-03-04"}}).is_null());

  // A folder standing at a report's path is not removed.
  fs::create_directories(report("daily", "2024-03-05"));
  // A folder standing at the report path makes clear fail with exit code 1 and leaves its contents
  // in place, and reading that path answers null.
  write_file(report("daily", "2024-03-05") / "keep.txt", "k");
  auto r = invoke("clear_report_cache", {{"kind", "daily"}, {"period", "2024-03-05"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("删除 summary 缓存失败: ")) << r.err;
  EXPECT_TRUE(fs::exists(report("daily", "2024-03-05") / "keep.txt"));
  EXPECT_TRUE(ok("read_report_cache", {{"kind", "daily"}, {"period", "2024-03-05"}}).is_null());
}

TEST_F(ReportFiles, UnreadableTextReadsAsAbsent) {
  // The byte 0xff is not valid UTF-8, so both the raw read and the insight read treat the file as
  // absent.
  write_file(report("monthly", "2024-03"), "- **本期工作**：\xff\n");
  EXPECT_TRUE(ok("read_report_cache", {{"kind", "monthly"}, {"period", "2024-03"}}).is_null());
  EXPECT_TRUE(ok("read_monthly_insight", {{"period", "2024-03"}}).is_null());
}

TEST_F(ReportFiles, ArgumentsAndRootErrors) {
  auto r = invoke("read_yearly_summary", {{"year", 2024}});
  EXPECT_EQ(r.exit_code, 1);
  // A year given as an integer fails argument parsing; stderr holds the message followed by a
  // newline.
  EXPECT_EQ(r.err, "invalid args `year` for command `read_yearly_summary`: invalid type: integer `2024`, expected a string\n");
  const auto missing = (ws_.path() / "nope").string();
  r = run_invoke({"list_monthly_summaries", json::Json{{"root", missing}}.dump()});
  // A root that does not exist is reported by path, both for listing and for clearing.
  EXPECT_EQ(r.err, "路径不存在: " + missing + "\n");
  r = run_invoke({"clear_report_cache", json::Json{{"root", missing}, {"kind", "daily"}, {"period", "x"}}.dump()});
  EXPECT_EQ(r.err, "路径不存在: " + missing + "\n");
}

}  // namespace
}  // namespace tesselog::testing
