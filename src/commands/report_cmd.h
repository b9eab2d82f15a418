// AI period reports: the grounding of a day, week or month, the yearly run that
// regenerates its months and representative weeks first, and the writers of the
// report files. The commands `ai_generate_report` and `save_yearly_insight` are
// built from these.
//
// A period text becomes a file name only after grounding has checked it as a
// date, a "YYYY-MM" month or a year; names that come back from the model never
// become paths. The report files are written by the use cases of usecases/reports.h,
// which hold the workspace's write lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "llm/progress.h"
#include "llm/report.h"
#include "llm/service.h"
#include "util/result.h"

namespace tesselog::commands {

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
Result<llm::ReportInsight> generate_yearly_report(const std::filesystem::path& root, std::int32_t year,
                                                  const llm::RunContext& run, const llm::LlmTaskSpec& task);

// Texts of a report run that stops early.
inline constexpr std::string_view kReportCancelledText = "AI 报告生成已取消";
inline constexpr std::string_view kReportWriteFailedPrefix = "写入报告缓存失败: ";

}  // namespace tesselog::commands
