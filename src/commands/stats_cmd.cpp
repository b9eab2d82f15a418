// The statistics commands (day, week, month weeks, month, year) and the readers of
// stored report files, each its use case (usecases/stat_reads.h). They only read
// and take no lock, except clear_report_cache, which removes one report file under
// the workspace's write lock (usecases/reports.h).
#include "commands/table.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/report_files.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "usecases/reports.h"
#include "usecases/stat_reads.h"

namespace tesselog::commands {
namespace {

// Only the reference date is read here; which week it falls in is decided by ReadWeeklyStat.
auto root_and_reference(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("referenceDate")};
}

// The year is read as a number here, while root_and_year_text reads it as text for
// read_yearly_summary.
auto root_and_year(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::int32_t>("year")}; }

// The kind is taken as free text and passed on unchecked; read_report_cache and clear_report_cache
// both use this reading.
auto root_kind_period(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("kind"), a.required<std::string>("period")};
}

// The reading of the insight commands: the report kind is the command's own.
template <const char* kind>
auto insight_args(const Args& a) {
  // The kind comes from the template argument, not from the call, so the caller cannot choose it;
  // insight_args<kWeekly> gives {root, "weekly", period}, which lets three commands share
  // ReadReportInsight.
  return std::tuple{workspace_arg(a), std::string(kind), a.required<std::string>("period")};
}
// These are named arrays because a string literal cannot be a template argument; a constexpr char
// array at namespace scope can.
constexpr char kWeekly[] = "weekly";
constexpr char kMonthly[] = "monthly";
constexpr char kYearly[] = "yearly";

// read_yearly_summary takes the year as text, unlike get_yearly_stat, which reads it as an int32.
auto root_and_year_text(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("year")}; }

Json daily_answer(const stats::DailyStat& s) { return stats::daily_stat_to_json(s); }
Json weekly_answer(const stats::WeeklyStat& s) { return stats::weekly_stat_to_json(s); }
Json recaps_answer(const std::vector<stats::WeekRecap>& r) { return stats::week_recaps_to_json(r); }
Json monthly_answer(const stats::MonthlyStat& s) { return stats::monthly_stat_to_json(s); }
Json yearly_answer(const stats::YearlyStat& s) { return stats::yearly_stat_to_json(s); }
// A report file that is not stored answers null.
Json text_answer(const std::optional<std::string>& text) { return json::or_null(text); }

// With no stored insight for the period, the answer is null, not an error.
Json stored_insight_answer(const std::optional<stats::StoredInsight>& insight) {
  return insight ? stats::stored_insight_to_json(*insight) : Json(nullptr);
}

// With no stored yearly summary, the answer is null, the same as for insights.
Json stored_summary_answer(const std::optional<stats::YearlySummary>& summary) {
  return summary ? stats::yearly_summary_to_json(*summary) : Json(nullptr);
}

// Each period text is copied into a JSON array in the order given; with no summaries the answer is
// [].
Json periods_answer(const std::vector<std::string>& periods) {
  Json out = Json::array();
  for (const auto& p : periods) out.push_back(p);
  return out;
}

}  // namespace

// All entries run Async. The three insight readers differ only in their insight_args kind, and
// read_report_cache and clear_report_cache share the same keys and reading.
std::vector<Command> stats_commands() {
  namespace u = usecases;
  return {
      entry<u::ReadDailyStat>("get_daily_stat", Mode::Async, {"root", "date"}, root_and_date, daily_answer),
      entry<u::ReadWeeklyStat>("get_weekly_stat", Mode::Async, {"root", "referenceDate"}, root_and_reference,
                               weekly_answer),
      entry<u::ReadMonthWeeklyRecaps>("get_month_weekly_recaps", Mode::Async, {"root", "year", "month"},
                                      root_year_month, recaps_answer),
      entry<u::ReadMonthlyStat>("get_monthly_stat", Mode::Async, {"root", "year", "month"}, root_year_month,
                                monthly_answer),
      entry<u::ReadYearlyStat>("get_yearly_stat", Mode::Async, {"root", "year"}, root_and_year, yearly_answer),
      entry<u::ReadReportFile>("read_report_cache", Mode::Async, {"root", "kind", "period"}, root_kind_period,
                               text_answer),
      entry<u::ClearReportCache>("clear_report_cache", Mode::Async, {"root", "kind", "period"}, root_kind_period,
                                 null_answer),
      entry<u::ReadReportInsight>("read_weekly_insight", Mode::Async, {"root", "period"}, insight_args<kWeekly>,
                                  stored_insight_answer),
      entry<u::ReadReportInsight>("read_monthly_insight", Mode::Async, {"root", "period"}, insight_args<kMonthly>,
                                  stored_insight_answer),
      entry<u::ReadReportInsight>("read_yearly_insight", Mode::Async, {"root", "period"}, insight_args<kYearly>,
                                  stored_insight_answer),
      entry<u::ReadYearlySummary>("read_yearly_summary", Mode::Async, {"root", "year"}, root_and_year_text,
                                  stored_summary_answer),
      entry<u::ListMonthlySummaries>("list_monthly_summaries", Mode::Async, {"root"}, root_only, periods_answer),
  };
}

}  // namespace tesselog::commands
