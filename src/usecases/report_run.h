// The AI report run: the grounding of a day, week or month, the yearly run that
// regenerates its months and representative weeks first, the model's calls, the
// progress events and the report files it leaves (written by the use cases of
// usecases/reports.h, each under the workspace's write lock).
//
// A period text becomes a file name only after grounding has checked it as a
// date, a "YYYY-MM" month or a year; names that come back from the model never
// become paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "llm/progress.h"
#include "llm/report.h"
#include "llm/service.h"
#include "usecases/ai_run.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// What one period report sends to the model.
struct ReportGrounding {
  std::string label;
  std::string stats_json;          // compact, one line
  std::vector<std::string> lines;  // record titles, or record snippets for a month
  bool snippets = false;
};

// The statistic, label and lines of a daily, weekly or monthly report. A month
// must be "YYYY-MM" in shape ("月报周期格式应为 YYYY-MM: {period}"); a statistic's
// own failure passes on unchanged.
Result<ReportGrounding> ground_period_report(const std::filesystem::path& root, llm::ReportKind kind,
                                             std::string_view period);

// The yearly run on an opened progress run: regenerates the monthly report of
// every month with records and its representative week, then asks for the year
// and writes `summary/yearly/{year}.md`.
Result<llm::ReportInsight> generate_yearly_report(const Workspace& ws, std::int32_t year,
                                                  const llm::RunContext& run, const llm::LlmTaskSpec& task);

// One report run of a kind and period, announced on `progress` (task
// "report_{kind}") from its queued event to its one done event, and checked for a
// cancel of `progress.run_id` before every model call; the id is forgotten when the
// run ends. Answers the model's insight, as stored; a failure keeps the kind of its
// cause (the model's, the statistic's, the write's).
inline constexpr struct GenerateReport : Writing {
  Result<llm::ReportInsight> operator()(const Workspace& ws, llm::ReportKind kind, const std::string& period,
                                        Progress& progress) const;
} generate_report{};

// Texts of a report run that stops early.
inline constexpr std::string_view kReportCancelledText = "AI 报告生成已取消";
inline constexpr std::string_view kReportWriteFailedStep = "写入报告缓存失败";

}  // namespace tesselog::usecases
