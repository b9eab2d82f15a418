// The statistics commands (day, week, month weeks, month, year) and the readers of
// stored report files. They only read and take no lock, except clear_report_cache,
// which removes one report file under the workspace's write lock.
#include "commands/replies.h"
#include "commands/table.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/report_files.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "storage/store.h"
#include "usecases/reports.h"

namespace tesselog::commands {
namespace {

Result<usecases::Workspace> root_of(const std::string& text) { return usecases::open_workspace(text); }

Result<Json> get_daily_stat(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto date = a.required<std::string>("date");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  auto stat = stats::compute_daily_stat(*root, date);
  if (!stat) return fail(stat.error());
  return stats::daily_stat_to_json(*stat);
}

Result<Json> get_weekly_stat(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto reference = a.required<std::string>("referenceDate");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  auto stat = stats::compute_weekly_stat(*root, reference);
  if (!stat) return fail(stat.error());
  return stats::weekly_stat_to_json(*stat);
}

Result<Json> get_month_weekly_recaps(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::int32_t>("year");
  const auto month = a.required<std::int32_t>("month");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  return stats::week_recaps_to_json(stats::month_weekly_recaps(*root, year, month));
}

Result<Json> get_monthly_stat(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::int32_t>("year");
  const auto month = a.required<std::int32_t>("month");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  // The month is taken unsigned: -1 becomes 4294967295, a month without days.
  return stats::monthly_stat_to_json(stats::compute_monthly_stat(*root, year, static_cast<std::uint32_t>(month)));
}

Result<Json> get_yearly_stat(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::int32_t>("year");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  return stats::yearly_stat_to_json(stats::compute_yearly_stat(*root, year));
}

Result<Json> read_report_cache(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto kind = a.required<std::string>("kind");
  const auto period = a.required<std::string>("period");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  return json::or_null(stats::read_summary_cache(*root, kind, period));
}

Result<Json> clear_report_cache(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto kind = a.required<std::string>("kind");
  const auto period = a.required<std::string>("period");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  // A kind or period that names no report file has nothing to clear: the answer is
  // the same, and the folder is not touched (not even the lock's file).
  if (!stats::is_report_name(kind, period)) return Json(nullptr);
  return null_or_fail(usecases::clear_report_cache(*root, kind, period));
}

// The insight of the report of one kind, or null.
Handler insight_reader(std::string_view kind) {
  return [kind](const Args& a, Context&) -> Result<Json> {
    const auto root_text = a.required<std::string>("root");
    const auto period = a.required<std::string>("period");
    auto root = root_of(root_text);
    if (!root) return fail(root.error());
    auto text = stats::read_summary_cache(*root, kind, period);
    if (!text) return Json(nullptr);
    auto insight = stats::parse_insight_markdown(*text);
    return insight ? stats::report_insight_to_json(*insight) : Json(nullptr);
  };
}

Result<Json> read_yearly_summary(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::string>("year");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  auto text = stats::read_summary_cache(*root, "yearly", year);
  if (!text) return Json(nullptr);
  auto summary = stats::parse_yearly_summary_markdown(*text);
  if (!summary) return Json(nullptr);
  summary->period = year;
  return stats::yearly_summary_to_json(*summary);
}

Result<Json> list_monthly_summaries(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = root_of(root_text);
  if (!root) return fail(root.error());
  Json out = Json::array();
  for (const auto& p : stats::list_monthly_summary_periods(*root)) out.push_back(p);
  return out;
}

}  // namespace

std::vector<Command> stats_commands() {
  return {
      {"get_daily_stat", Mode::Async, {"root", "date"}, get_daily_stat},
      {"get_weekly_stat", Mode::Async, {"root", "referenceDate"}, get_weekly_stat},
      {"get_month_weekly_recaps", Mode::Async, {"root", "year", "month"}, get_month_weekly_recaps},
      {"get_monthly_stat", Mode::Async, {"root", "year", "month"}, get_monthly_stat},
      {"get_yearly_stat", Mode::Async, {"root", "year"}, get_yearly_stat},
      {"read_report_cache", Mode::Async, {"root", "kind", "period"}, read_report_cache},
      {"clear_report_cache", Mode::Async, {"root", "kind", "period"}, clear_report_cache, usecases::clear_report_cache},
      {"read_weekly_insight", Mode::Async, {"root", "period"}, insight_reader("weekly")},
      {"read_monthly_insight", Mode::Async, {"root", "period"}, insight_reader("monthly")},
      {"read_yearly_insight", Mode::Async, {"root", "period"}, insight_reader("yearly")},
      {"read_yearly_summary", Mode::Async, {"root", "year"}, read_yearly_summary},
      {"list_monthly_summaries", Mode::Async, {"root"}, list_monthly_summaries},
  };
}

}  // namespace tesselog::commands
