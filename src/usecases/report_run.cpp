// The report run: each step, its progress event and the report file it leaves.
#include "usecases/report_run.h"

#include <atomic>
#include <memory>

#include "llm/cancel.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/report_files.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "usecases/reports.h"
#include "util/json.h"
#include "util/log.h"
#include "util/number.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using json::Json;
using llm::ProgressPhase;
using llm::ProgressStatus;

// Each call fetches the named logger through log::get; only persist_report's warning uses it.
std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::commands::report"); }

// Maps each report kind to its model task spec. Every enumerator returns inside the switch, so the
// line after it runs only for a value outside the four kinds, which falls back to the daily spec.
const llm::LlmTaskSpec& task_of(llm::ReportKind kind) {
  switch (kind) {
    case llm::ReportKind::Daily:
      return llm::kReportDailyTask;
    case llm::ReportKind::Weekly:
      return llm::kReportWeeklyTask;
    case llm::ReportKind::Monthly:
      return llm::kReportMonthlyTask;
    case llm::ReportKind::Yearly:
      return llm::kReportYearlyTask;
  }
  return llm::kReportDailyTask;
}

// Lets call sites leave out the detail. Failure events pass the error message as the detail, and
// success and running events send none.
void emit(const llm::RunContext& run, ProgressPhase phase, ProgressStatus status, std::string_view message,
          std::optional<std::string> detail = std::nullopt) {
  llm::emit_llm_progress(run, phase, status, message, std::move(detail));
}

// Checked before every model call: a cancelled run ends with a cancelled event.
bool stopped_by_cancel(const llm::RunContext& run) {
  if (!llm::is_run_cancelled(run.run_id)) return false;
  // The caller turns a true answer into a Cancelled failure without emitting again. This Done
  // event is the one that the sink wrapper in run_report sees, so no second error event follows.
  emit(run, ProgressPhase::Done, ProgressStatus::Cancelled, kReportCancelledText);
  return true;
}

// The error is passed through unchanged; each caller adds its own context with within() and its
// own Done event.
Result<llm::ReportInsight> ask_for_insight(const Workspace& ws, const llm::LlmTaskSpec& task, std::string_view prompt,
                                           const llm::RunContext& run) {
  auto reply = llm::run_llm_task<llm::ReportInsight>(ws.root, task, prompt, &run,
                                                     llm::ReplyParser<llm::ReportInsight>(llm::parse_report_insight));
  if (!reply) return fail(reply.error());
  return std::move(*reply);
}

// The final write of a run. A failure is logged and returned; the caller reports it.
Status persist_report(const Workspace& ws, std::string_view kind, std::string_view period, std::string_view stats_json,
                      const llm::ReportInsight& insight) {
  auto result = store_report(ws, kind, period, stats_json, insight);
  if (!result) {
    logger()->warn("[report] writing the {} report {} failed: {}", kind, period, result.error());
  }
  return result;
}

// Pads single digits only: 3 gives "03" and 12 gives "12". It builds the YYYY-MM labels of the
// yearly loop.
std::string two_digits(std::uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The representative week of a month: the most entries, the later week on a tie.
const stats::WeekRecap* representative_week(const std::vector<stats::WeekRecap>& recaps) {
  const stats::WeekRecap* best = nullptr;
  for (const auto& r : recaps) {
    // The >= lets a later week replace an equal earlier one: entries {4, 7, 7} pick the third
    // week. An empty list answers nullptr, and the yearly loop then skips the week step for that
    // month.
    if (!best || r.total_entries >= best->total_entries) best = &r;
  }
  return best;
}

Result<llm::ReportInsight> regenerate_month(const Workspace& ws, std::int32_t year, std::uint32_t month,
                                            const llm::RunContext& run, std::vector<llm::MonthDigest>& months,
                                            const std::string& label, bool& cancelled) {
  // Monthly stats come back as a value, not a Result, so the only failures here are cancellation,
  // the model call and the cache write.
  const auto stat = stats::compute_monthly_stat(ws.root, year, month);
  const std::string stats_json = stats::serialize_monthly_stat(stat);
  const std::string prompt =
      llm::build_report_prompt_with_snippets("月报 " + stat.period, stats_json, stat.record_snippets);
  if (stopped_by_cancel(run)) {
    // Tells generate_yearly_report that stopped_by_cancel already sent the Done event, so it must
    // not add an error event.
    cancelled = true;
    return fail(ErrorCode::Cancelled, std::string(kReportCancelledText));
  }
  auto insight = ask_for_insight(ws, llm::kReportMonthlyTask, prompt, run);
  if (!insight) return fail(insight.error().within("AI 月报生成失败"));
  if (auto w = store_regenerated_report(ws, "monthly", stat.period, stats_json, *insight); !w) {
    return fail(w.error().within("写入月报缓存失败"));
  }
  // A digest is pushed only after the cache write succeeds, so the yearly prompt sees months in
  // loop order and only those that were stored.
  months.push_back({label, insight->pattern, insight->sections});
  return std::move(*insight);
}

Result<llm::ReportInsight> regenerate_week(const Workspace& ws, const stats::WeekRecap& recap,
                                           const llm::RunContext& run, std::vector<llm::WeekDigest>& weeks,
                                           bool& cancelled) {
  // Unlike the monthly stat, the weekly stat can fail, and that failure is returned with cancelled
  // left false.
  auto stat = stats::compute_weekly_stat(ws.root, recap.week_start);
  if (!stat) return fail(stat.error());
  const std::string stats_json = stats::serialize_weekly_stat(*stat);
  const std::string prompt = llm::build_report_prompt(
      "周报 " + stat->period + "（" + stat->start + " ~ " + stat->end + "）", stats_json, stat->record_titles);
  if (stopped_by_cancel(run)) {
    cancelled = true;
    return fail(ErrorCode::Cancelled, std::string(kReportCancelledText));
  }
  auto insight = ask_for_insight(ws, llm::kReportWeeklyTask, prompt, run);
  if (!insight) return fail(insight.error().within("AI 周报生成失败"));
  // The weekly report is stored under its start date, while the digest below is labelled with the
  // recap's ISO period.
  if (auto w = store_regenerated_report(ws, "weekly", stat->start, stats_json, *insight); !w) {
    return fail(w.error().within("写入周报缓存失败"));
  }
  weeks.push_back({recap.iso_period, insight->pattern});
  return std::move(*insight);
}

// Daily, weekly and monthly runs after the queued event.
Result<llm::ReportInsight> run_period_report(const Workspace& ws, llm::ReportKind kind, const std::string& period,
                                             const llm::RunContext& run) {
  // The events run in the order Grounding, a cancel check, the model call, Persisting, then Done.
  // Every failure branch sends its own Done error before it returns, so run_report adds none.
  emit(run, ProgressPhase::Grounding, ProgressStatus::Running, "汇总周期数据");
  auto grounding = ground_period_report(ws.root, kind, period);
  if (!grounding) {
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "汇总周期数据失败", grounding.error().message);
    return fail(grounding.error());
  }
  // Only monthly grounding sets snippets, so daily and weekly lines reach the model as titles and
  // monthly lines as record snippets.
  const std::string prompt =
      grounding->snippets
          ? llm::build_report_prompt_with_snippets(grounding->label, grounding->stats_json, grounding->lines)
          : llm::build_report_prompt(grounding->label, grounding->stats_json, grounding->lines);
  // Grounding is finished before cancellation is checked. The plain return is enough because
  // stopped_by_cancel has already sent the Done event.
  if (stopped_by_cancel(run)) return fail(ErrorCode::Cancelled, std::string(kReportCancelledText));
  auto insight = ask_for_insight(ws, task_of(kind), prompt, run);
  if (!insight) {
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "AI 报告生成失败", insight.error().message);
    return fail(insight.error().within("AI 报告生成失败"));
  }
  // The kind id string is the key the report is stored under; the kind label is used only in
  // user-facing messages.
  const std::string kind_text(llm::kind_id(kind));
  emit(run, ProgressPhase::Persisting, ProgressStatus::Running, "写入报告缓存");
  if (auto written = persist_report(ws, kind_text, period, grounding->stats_json, *insight); !written) {
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "写入报告缓存失败", written.error().message);
    return fail(written.error().within(kReportWriteFailedStep));
  }
  emit(run, ProgressPhase::Done, ProgressStatus::Success,
       "已生成" + std::string(llm::kind_label(kind)) + "（" + period + "）");
  return std::move(*insight);
}

Result<llm::ReportInsight> run_steps(const Workspace& ws, llm::ReportKind kind, const std::string& period,
                                     const llm::RunContext& run) {
  // Every kind gets the Queued event first, even a yearly run whose period is then refused.
  emit(run, ProgressPhase::Queued, ProgressStatus::Running,
       "准备生成" + std::string(llm::kind_label(kind)) + "（" + period + "）");
  if (kind != llm::ReportKind::Yearly) return run_period_report(ws, kind, period, run);
  // A period that does not parse as an int32 is refused as InvalidArgument, with an excerpt of the
  // period in the Done event's detail.
  const auto year = number::parse<std::int32_t>(period, {.allow_plus = true});
  if (!year) {
    const std::string error = "年报周期格式应为 YYYY: " + json::excerpt(period);
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "年报周期格式不正确", error);
    return fail(ErrorCode::InvalidArgument, error);
  }
  return generate_yearly_report(ws, *year, run, task_of(kind));
}

// A run that announced itself always ends with a done event: the task panel shows
// a task until its done event comes. A failure on a path that sent none (a step
// added later, a stray exception) still ends the task, as an error.
Result<llm::ReportInsight> run_report(const Workspace& ws, llm::ReportKind kind, const std::string& period,
                                      const llm::RunContext& outer) {
  // The flag sits behind a shared_ptr so that every copy of the wrapping sink sets the same flag.
  // It turns true once any payload whose phase is Done passes through.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  llm::RunContext run = outer;
  // The wrapper looks at each event before forwarding it, so the flag is tracked even when the
  // outer sink is empty.
  run.sink = [ended, sink = outer.sink](std::string_view name, const Json& payload) {
    if (payload.is_object() && payload.value("phase", "") == llm::phase_value(ProgressPhase::Done)) *ended = true;
    if (sink) sink(name, payload);
  };
  // This placeholder failure is overwritten on both paths below, either by run_steps or by the
  // catch.
  Result<llm::ReportInsight> result = fail(ErrorCode::Internal, std::string());
  try {
    result = run_steps(ws, kind, period, run);
  } catch (const std::exception& e) {
    result = fail(ErrorCode::Internal, std::string("报告生成中断: ") + e.what());
  }
  // Successes and runs that already sent Done, such as cancels and failed steps, get no extra
  // event here.
  if (!result && !*ended) emit(run, ProgressPhase::Done, ProgressStatus::Error, "报告生成失败", result.error().message);
  return result;
}

}  // namespace

// Builds the label, the prompt lines and the stats JSON for a daily, weekly or monthly prompt. A
// yearly kind is refused because a year is built from regenerated months instead.
Result<ReportGrounding> ground_period_report(const fs::path& root, llm::ReportKind kind, std::string_view period) {
  ReportGrounding g;
  switch (kind) {
    case llm::ReportKind::Daily: {
      auto stat = stats::compute_daily_stat(root, period);
      if (!stat) return fail(stat.error());
      g.label = "日报 " + std::string(period);
      // Each daily line puts the stat's date before the entry title, for example "2024-05-01 周报".
      for (const auto& e : stat->entries) g.lines.push_back(stat->date + " " + e.title);
      g.stats_json = stats::serialize_daily_stat(*stat);
      return g;
    }
    case llm::ReportKind::Weekly: {
      auto stat = stats::compute_weekly_stat(root, period);
      if (!stat) return fail(stat.error());
      g.label = "周报 " + stat->period + "（" + stat->start + " ~ " + stat->end + "）";
      g.lines = stat->record_titles;
      g.stats_json = stats::serialize_weekly_stat(*stat);
      return g;
    }
    case llm::ReportKind::Monthly: {
      const auto bad = [&] {
        return fail(ErrorCode::InvalidArgument, "月报周期格式应为 YYYY-MM: " + json::excerpt(period));
      };
      // Takes exactly seven characters with a dash at index 4. For "2024-05", "2024" is parsed as
      // the year and "05" as the month; "2024-5" fails the size check.
      if (period.size() != 7 || period[4] != '-') return bad();
      const auto year = number::parse<std::int32_t>(period.substr(0, 4), {.allow_plus = true});
      const auto month = number::parse<std::uint32_t>(period.substr(5, 2), {.allow_plus = true});
      if (!year || !month) return bad();
      const auto stat = stats::compute_monthly_stat(root, *year, *month);
      g.label = "月报 " + stat.period;
      g.lines = stat.record_snippets;
      g.stats_json = stats::serialize_monthly_stat(stat);
      g.snippets = true;
      return g;
    }
    case llm::ReportKind::Yearly:
      break;
  }
  return fail(ErrorCode::InvalidArgument, "年报不由周期汇总生成");
}

// Regenerates each month in the year's stats, then that month's representative week, and feeds
// their digests into one yearly prompt. Any month or week failure ends the whole run, so no yearly
// report is written from a partial set.
Result<llm::ReportInsight> generate_yearly_report(const Workspace& ws, std::int32_t year, const llm::RunContext& run,
                                                  const llm::LlmTaskSpec& task) {
  const std::string year_label = std::to_string(year);
  emit(run, ProgressPhase::Grounding, ProgressStatus::Running, "汇总 " + year_label + " 年度数据");
  const auto stat = stats::compute_yearly_stat(ws.root, year);

  std::vector<llm::MonthDigest> months;
  std::vector<llm::WeekDigest> weeks;
  const std::size_t n = stat.monthly.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t month = stat.monthly[i].month;
    const std::string period = year_label + "-" + two_digits(month);
    // The counter uses the loop position while the label uses the stat's own month, for example
    // "重新生成 2024-03 月报（3/12）".
    emit(run, ProgressPhase::Grounding, ProgressStatus::Running,
         "重新生成 " + period + " 月报（" + std::to_string(i + 1) + "/" + std::to_string(n) + "）");
    bool cancelled = false;
    if (auto m = regenerate_month(ws, year, month, run, months, period, cancelled); !m) {
      // A cancelled step already sent its Done event through stopped_by_cancel; every other
      // failure sends one here.
      if (!cancelled)
        emit(run, ProgressPhase::Done, ProgressStatus::Error, "生成 " + period + " 月报失败", m.error().message);
      return fail(m.error());
    }
    const auto recaps = stats::month_weekly_recaps(ws.root, year, static_cast<std::int32_t>(month));
    const stats::WeekRecap* week = representative_week(recaps);
    // A month with no weekly recaps adds a month digest but no week digest.
    if (!week) continue;
    emit(run, ProgressPhase::Grounding, ProgressStatus::Running,
         "重新生成 " + period + " 代表周报（" + week->iso_period + "）");
    if (auto w = regenerate_week(ws, *week, run, weeks, cancelled); !w) {
      if (!cancelled) {
        emit(run, ProgressPhase::Done, ProgressStatus::Error, "生成 " + week->iso_period + " 代表周报失败",
             w.error().message);
      }
      return fail(w.error());
    }
  }

  const std::string stats_json = stats::serialize_yearly_stat(stat);
  const std::string prompt = llm::build_yearly_prompt(year_label, stats_json, months, weeks);
  emit(run, ProgressPhase::Calling, ProgressStatus::Running, "生成年度综合总结");
  // The monthly and weekly cancel checks run inside the regenerate helpers; this is the last check
  // before the yearly model call.
  if (stopped_by_cancel(run)) return fail(ErrorCode::Cancelled, std::string(kReportCancelledText));
  auto reply = llm::run_llm_task<llm::YearlySummary>(ws.root, task, prompt, &run,
                                                     llm::ReplyParser<llm::YearlySummary>(llm::parse_yearly_summary));
  if (!reply) {
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "AI 年报生成失败", reply.error().message);
    return fail(reply.error().within("AI 年报生成失败"));
  }
  // The yearly summary is turned into a ReportInsight so it is stored and answered like every
  // other kind.
  const llm::ReportInsight insight = llm::insight_from_yearly(std::move(*reply));
  emit(run, ProgressPhase::Persisting, ProgressStatus::Running, "写入年报缓存");
  if (auto written = persist_report(ws, "yearly", year_label, stats_json, insight); !written) {
    emit(run, ProgressPhase::Done, ProgressStatus::Error, "写入年报缓存失败", written.error().message);
    return fail(written.error().within(kReportWriteFailedStep));
  }
  emit(run, ProgressPhase::Done, ProgressStatus::Success, "已生成年报（" + year_label + "）");
  return insight;
}

Result<llm::ReportInsight> GenerateReport::operator()(const Workspace& ws, llm::ReportKind kind,
                                                      const std::string& period, Progress& progress) const {
  // The task id joins "report_" with the kind id. The run id comes from the caller so that a
  // cancel request for that id can reach this run.
  llm::RunContext run;
  run.sink = progress.sink;
  run.run_id = progress.run_id;
  run.task_id = "report_" + std::string(llm::kind_id(kind));
  run.feature = llm::AiFeature::Report;
  auto insight = run_report(ws, kind, period, run);
  // The id is never used again; a cancel request that came for it is dropped.
  llm::clear_cancelled_run(run.run_id);
  return insight;
}

}  // namespace tesselog::usecases
