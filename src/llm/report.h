// The texts of AI period reports: the user prompts sent for a day, a week, a month
// and a year, and the report file `summary/{kind}/{period}.md` written from the
// model's reply. Pure text work; the runs that compute the statistics, call the
// model and write the files live with the report commands.
//
// The model's texts are inserted verbatim: a report file is Markdown for reading
// as text, never rendered as HTML by the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/reply.h"
#include "util/json.h"

namespace tesselog::llm {

enum class ReportKind { Daily, Weekly, Monthly, Yearly };

// "daily", "weekly", "monthly", "yearly": the task suffix and the report folder.
std::string_view kind_id(ReportKind k);
// "日报", "周报", "月报", "年报": the kind as the user's texts name it (progress
// messages, the report's title).
std::string_view kind_label(ReportKind k);

// Who wrote a report: the AI, or fixed rules over the statistics (the catch-up
// runner). The report's stamp line says which ("> AI 回看 · 生成于 …" or
// "> 规则回看 · 生成于 …"), so that a view labels it by what wrote it.
enum class ReportAuthor { Ai, Rules };

// "周期：{label}\n\n本期记录标题清单（pattern 须引用其中具体词）：\n{- lines}\n\n统计：\n{stats}";
// "（本期无记录标题）" in place of an empty list.
std::string build_report_prompt(std::string_view label, std::string_view stats_json,
                                const std::vector<std::string>& lines);
// The same frame with record text snippets ("（本期无记录正文）" when empty).
std::string build_report_prompt_with_snippets(std::string_view label, std::string_view stats_json,
                                              const std::vector<std::string>& lines);

// The report file for a kind text ("daily" … "yearly"; any other text is titled
// "报告"), stamped with its author and the current UTC time. Sections are written
// for monthly and yearly only; the efficiency line only when the note is not blank.
std::string render_report_markdown(std::string_view kind, std::string_view period, std::string_view stats_json,
                                   const ReportInsight& insight, ReportAuthor author = ReportAuthor::Ai);

// The compact JSON of an insight: pattern, suggestion, efficiencyNote, sections.
std::string serialize_report_insight(const ReportInsight& insight);

// One regenerated month of a yearly run.
struct MonthDigest {
  std::string label;  // "YYYY-MM"
  std::string mainline;
  std::vector<ReportSection> sections;
};

// One regenerated representative week of a yearly run.
struct WeekDigest {
  std::string label;  // the week's ISO label
  std::string mainline;
};

// The yearly user prompt: the year's statistic, then the month and week digests.
std::string build_yearly_prompt(std::string_view year_label, std::string_view stats_json,
                                const std::vector<MonthDigest>& months, const std::vector<WeekDigest>& weeks);

// The yearly reply as the insight that is stored and answered (overview → pattern).
ReportInsight insight_from_yearly(YearlySummary reply);

}  // namespace tesselog::llm

namespace tesselog::json {
// A kind argument: one of the four identifiers.
template <>
struct Codec<llm::ReportKind> {
  static llm::ReportKind read(const Value& v);
};
}  // namespace tesselog::json
