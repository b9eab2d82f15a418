/*
 * Each read hands the workspace root to the matching stats function and passes its answer on. The
 * report reads first read a cached file as text, then parse that text. A missing file and an
 * unparsable one both come back as none.
 */
#include "usecases/stat_reads.h"

namespace tesselog::usecases {

Result<stats::DailyStat> ReadDailyStat::operator()(const Workspace& ws, std::string_view date) const {
  return stats::compute_daily_stat(ws.root, date);
}

Result<stats::WeeklyStat> ReadWeeklyStat::operator()(const Workspace& ws, std::string_view reference_date) const {
  return stats::compute_weekly_stat(ws.root, reference_date);
}

std::vector<stats::WeekRecap> ReadMonthWeeklyRecaps::operator()(const Workspace& ws, std::int32_t year,
                                                                std::int32_t month) const {
  return stats::month_weekly_recaps(ws.root, year, month);
}

stats::MonthlyStat ReadMonthlyStat::operator()(const Workspace& ws, std::int32_t year, std::int32_t month) const {
  // The month is converted only here; the other reads pass their numbers on as they are.
  return stats::compute_monthly_stat(ws.root, year, static_cast<std::uint32_t>(month));
}

stats::YearlyStat ReadYearlyStat::operator()(const Workspace& ws, std::int32_t year) const {
  return stats::compute_yearly_stat(ws.root, year);
}

std::optional<std::string> ReadReportFile::operator()(const Workspace& ws, std::string_view kind,
                                                      std::string_view period) const {
  return stats::read_summary_cache(ws.root, kind, period);
}

std::optional<stats::StoredInsight> ReadReportInsight::operator()(const Workspace& ws, std::string_view kind,
                                                                  std::string_view period) const {
  // With no text (a missing file or refused names), there is nothing to parse.
  auto text = stats::read_summary_cache(ws.root, kind, period);
  if (!text) return std::nullopt;
  return stats::parse_stored_insight(*text);
}

std::optional<stats::YearlySummary> ReadYearlySummary::operator()(const Workspace& ws, const std::string& year) const {
  // The yearly summary is always read from the "yearly" kind.
  auto text = stats::read_summary_cache(ws.root, "yearly", year);
  if (!text) return std::nullopt;
  auto summary = stats::parse_yearly_summary_markdown(*text);
  // The period is set only when parsing succeeded, and it is always the year asked for, whatever
  // the text says.
  if (summary) summary->period = year;
  return summary;
}

std::vector<std::string> ListMonthlySummaries::operator()(const Workspace& ws) const {
  return stats::list_monthly_summary_periods(ws.root);
}

}  // namespace tesselog::usecases
