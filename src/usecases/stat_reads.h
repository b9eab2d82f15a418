// The reads of the statistics and of the stored reports, one use case each: the
// day, week, month and year statistics computed from the records, and the report
// files read back as text, as an insight or as the yearly summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/report_files.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// The statistics of one date ("YYYY-MM-DD").
inline constexpr struct ReadDailyStat : Reading {
  Result<stats::DailyStat> operator()(const Workspace& ws, std::string_view date) const;
} read_daily_stat{};

// The statistics of the week around a reference date.
inline constexpr struct ReadWeeklyStat : Reading {
  Result<stats::WeeklyStat> operator()(const Workspace& ws, std::string_view reference_date) const;
} read_weekly_stat{};

// A recap of each week of a month.
inline constexpr struct ReadMonthWeeklyRecaps : Reading {
  std::vector<stats::WeekRecap> operator()(const Workspace& ws, std::int32_t year, std::int32_t month) const;
} read_month_weekly_recaps{};

// The statistics of a month. The month is taken unsigned: -1 becomes 4294967295, a
// month without days.
inline constexpr struct ReadMonthlyStat : Reading {
  stats::MonthlyStat operator()(const Workspace& ws, std::int32_t year, std::int32_t month) const;
} read_monthly_stat{};

inline constexpr struct ReadYearlyStat : Reading {
  stats::YearlyStat operator()(const Workspace& ws, std::int32_t year) const;
} read_yearly_stat{};

// A stored report's text; none when the names are refused or there is no report.
inline constexpr struct ReadReportFile : Reading {
  std::optional<std::string> operator()(const Workspace& ws, std::string_view kind, std::string_view period) const;
} read_report_file{};

// The insight a stored report of `kind` holds, and whether the AI wrote it; none
// without one.
inline constexpr struct ReadReportInsight : Reading {
  std::optional<stats::StoredInsight> operator()(const Workspace& ws, std::string_view kind,
                                                 std::string_view period) const;
} read_report_insight{};

// The stored yearly report of a year, its period that year; none without one.
inline constexpr struct ReadYearlySummary : Reading {
  std::optional<stats::YearlySummary> operator()(const Workspace& ws, const std::string& year) const;
} read_yearly_summary{};

// "YYYY-MM" of every month with a monthly report, ascending.
inline constexpr struct ListMonthlySummaries : Reading {
  std::vector<std::string> operator()(const Workspace& ws) const;
} list_monthly_summaries{};

}  // namespace tesselog::usecases
