/*
 * Pins the AI task prompts and task specs against checked-in fixtures and tables. Each task with a
 * fixed prompt must match its fixture byte for byte and ignore the tone. It must also have no line
 * ending in a space and no final line feed. The period-report prompt must be the head fixture,
 * then the raw tone, then the tail fixture. A table fixes the id, prompt version, token hint,
 * temperature kind and feature of each of the twelve specs.
 */
#include "llm/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "llm/service.h"
#include "support/test_paths.h"

namespace tesselog::llm {
namespace {

// The fixture is read in binary mode so line endings are compared exactly as stored. If the file
// is missing, a failure is recorded and an empty string is returned, so the comparison that
// follows fails as well.
std::string fixture(const std::string& name) {
  const auto path = std::filesystem::path(TESSELOG_SOURCE_DIR) / "tests/fixtures/prompts" / (name + ".txt");
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The split is on line feeds and keeps empty pieces. "a\nb\n" gives {"a", "b", ""}, and an empty
// string gives a single empty line.
std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(TaskPrompts, EachIsByteForByteTheFixture) {
  const std::vector<std::pair<std::string, const LlmTaskSpec*>> tasks = {
      {"organize", &kOrganizeTask},
      {"recommend_topics", &kRecommendTopicsTask},
      {"extract_key_topics", &kExtractKeyTopicsTask},
      {"suggest_topic_records", &kSuggestTopicRecordsTask},
      {"suggest_topic_name", &kSuggestTopicNameTask},
      {"classify_uncategorized", &kClassifyUncategorizedTask},
      {"suggest_goals", &kSuggestGoalsTask},
      {"classify_topics_to_goals", &kClassifyTopicsToGoalsTask},
      {"report_yearly", &kReportYearlyTask},
  };
  for (const auto& [name, task] : tasks) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(task->system.has_value());
    EXPECT_EQ(std::string(*task->system), fixture(name));
    EXPECT_EQ(resolve_system_prompt(task->system, "detailed"), fixture(name));  // the tone is not used
    // Every piece from lines_of is checked, including the one after the last line feed. A space
    // before any line break is therefore caught.
    for (const auto& line : lines_of(*task->system)) EXPECT_FALSE(line.ends_with(' ')) << line;
    EXPECT_FALSE(task->system->ends_with('\n'));
  }
  EXPECT_EQ(std::string(kPeriodReportPromptHead), fixture("report_first"));
  EXPECT_EQ(std::string(kPeriodReportPromptTail), fixture("report_second"));
  const auto organize = lines_of(kOrganizePrompt);
  // The organize prompt must be exactly twelve lines long. Its last line is the JSON example that
  // opens with the title key.
  ASSERT_EQ(organize.size(), 12u);
  EXPECT_TRUE(organize.back().starts_with("{\"title\":"));
}

// The daily, weekly and monthly specs carry no system text. Their prompt is therefore built by
// resolve_system_prompt from the head, the tone and the tail.
TEST(TaskPrompts, PeriodReportPromptTakesTheToneRaw) {
  for (const auto* task : {&kReportDailyTask, &kReportWeeklyTask, &kReportMonthlyTask}) {
    EXPECT_FALSE(task->system.has_value());
  }
  const auto detailed = lines_of(resolve_system_prompt(std::nullopt, "detailed"));
  ASSERT_GE(detailed.size(), 6u);
  // Index 4 holds the head's last line with the tone appended, and index 5 is already the tail's
  // first line. So the head ends without a line feed and the tail begins with one.
  EXPECT_EQ(detailed[4], "语气要求：detailed");
  EXPECT_EQ(detailed[5], "- concise：精炼，一两句话直击要点。");
  EXPECT_EQ(resolve_system_prompt(std::nullopt, "detailed"), fixture("report_first") + "detailed" + fixture("report_second"));
  // The tone is never trimmed. An empty tone leaves only the label, and " coaching " keeps both of
  // its spaces.
  EXPECT_EQ(lines_of(resolve_system_prompt(std::nullopt, ""))[4], "语气要求：");
  EXPECT_EQ(lines_of(resolve_system_prompt(std::nullopt, " coaching "))[4], "语气要求： coaching ");
}

TEST(TaskSpecs, TheTwelveTasks) {
  struct Row {
    const LlmTaskSpec* task_spec;
    std::string_view id, version;
    std::uint32_t hint;
    TemperatureKind kind;
    AiFeature feature;
  };
  using T = TemperatureKind;
  using F = AiFeature;
  // One row per spec. Only the yearly report has its own version and a token hint of 2000; the
  // other three report specs share v2.0 and 500.
  const Row rows[] = {
      {&kOrganizeTask, "organize", "v3.0", 600, T::Organize, F::Organize},
      {&kRecommendTopicsTask, "recommend_topics", "v2.0", 500, T::Recommend, F::Recommend},
      {&kExtractKeyTopicsTask, "extract_key_topics", "v1.0", 600, T::Recommend, F::Recommend},
      {&kSuggestTopicRecordsTask, "suggest_topic_records", "v1.0", 800, T::Organize, F::Organize},
      {&kSuggestTopicNameTask, "suggest_topic_name", "v1.0", 400, T::Recommend, F::Recommend},
      {&kClassifyUncategorizedTask, "classify_uncategorized", "v1.0", 800, T::Recommend, F::Recommend},
      {&kSuggestGoalsTask, "suggest_goals", "v1.0", 500, T::Recommend, F::Recommend},
      {&kClassifyTopicsToGoalsTask, "classify_topics_to_goals", "v1.0", 600, T::Recommend, F::Recommend},
      {&kReportDailyTask, "report_daily", "v2.0", 500, T::Report, F::Report},
      {&kReportWeeklyTask, "report_weekly", "v2.0", 500, T::Report, F::Report},
      {&kReportMonthlyTask, "report_monthly", "v2.0", 500, T::Report, F::Report},
      {&kReportYearlyTask, "report_yearly", "v1.0", 2000, T::Report, F::Report},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.task_spec->task_id, r.id);
    EXPECT_EQ(r.task_spec->prompt_version, r.version);
    EXPECT_EQ(r.task_spec->token_hint, r.hint);
    EXPECT_EQ(r.task_spec->temperature_kind, r.kind);
    EXPECT_EQ(r.task_spec->feature, r.feature);
  }
}

}  // namespace
}  // namespace tesselog::llm
