/*
 * Writes rule-based monthly, weekly and daily summary reports under the workspace root, with no
 * model call. generate_summaries walks the record months, then the weekly anchor dates, then the
 * record days. For each period it computes a statistic from the stored topic entries for that
 * period's days, derives an insight, and hands both to write_summary_report, which renders
 * markdown and replaces the cache file atomically. The first failure returns at once: reports
 * written before it stay on disk, and no counts are returned.
 */
#include "catchup/summaries.h"

#include "catchup/runner.h"
#include "catchup/scanned_months.h"
#include "catchup/stored_topics.h"
#include "stats/period.h"
#include "llm/report.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/weekly.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::catchup {
Status write_summary_report(const std::filesystem::path& root, std::string_view kind, std::string_view period,
                            std::string_view stats_json, const stats::ReportInsight& insight) {
  // A path that cannot be formed for this kind and period is passed on with its own error
  // unchanged.
  auto path = storage::summary_cache_path(root, kind, period);
  if (!path) return fail(path.error());
  // The parent folder is created before writing so the atomic replace has a directory to land in.
  if (auto made = storage::make_folders(path->parent_path()); !made) {
    return fail(made.error().code(), "创建 summary 目录失败: " + made.error().detail);
  }
  // Written by fixed rules, and stamped so: the views label it 「规则」, not AI.
  const std::string body = llm::render_report_markdown(kind, period, stats_json, insight, llm::ReportAuthor::Rules);
  if (auto w = storage::write_file_atomic(*path, body); !w)
    return fail(w.error().code(), "写入 summary 缓存失败: " + w.error().text());
  return {};
}

// With count 3 and goals {"A","B"} this gives "{date} 共 3 条记录，涉及目标：A、B"; with no goals the text
// ends after 条记录.
std::string daily_pattern(std::string_view date, std::uint64_t count, const std::vector<std::string>& goals) {
  std::string out = std::string(date) + " 共 " + std::to_string(count) + " 条记录";
  if (!goals.empty()) {
    out += "，涉及目标：";
    for (std::size_t i = 0; i < goals.size(); ++i) {
      // The separator goes only before each goal after the first, so a single goal has none.
      if (i) out += "、";
      out += goals[i];
    }
  }
  return out;
}

// The checks run in order: a zero count wins whatever the topic count. Four or more topics pick
// the second text, so count 5 with 3 topics gets the last one.
std::string daily_suggestion(std::uint64_t count, std::size_t topics) {
  if (count == 0) return "今天还没有记录，可以从一件完成的小事开始。";
  if (topics > 3) return "今天涉及的主题较多，可挑选一条主线深入。";
  return "保持节奏，记录让进展可见。";
}

Result<SummaryCounts> generate_summaries(const std::filesystem::path& root, const PackedRecords& records,
                                         const std::vector<std::string>& record_months,
                                         const std::vector<std::string>& record_days, const StoredTopics& stored,
                                         ScannedMonths* months) {
  // A statistic of some days looks up the names of those days' files only: it is
  // given the entries of those names.
  const auto lookup = [&](std::string_view name) { return stored.find(name); };
  SummaryCounts counts;
  for (const auto& month : record_months) {
    const auto ym = parse_year_month(month);
    if (!ym) return fail(ErrorCode::InvalidArgument, "非法月份: " + month);
    std::optional<stats::MonthlyStat> scanned;
    // A month the scan already gathered is taken from `months` when it is given; an empty result
    // from take falls through to computing the month here.
    if (months) scanned = months->take(root, ym->first, ym->second, records, lookup);
    if (!scanned) {
      // The first eight characters of the month's first-day text serve as both bounds of
      // `stored.between`, so the fallback computation gets only the entries that range covers.
      const std::string prefix = stats::day_text(ym->first, ym->second, 1).substr(0, 8);
      scanned = stats::compute_monthly_stat(root, ym->first, ym->second, stored.between(prefix, prefix));
    }
    const stats::MonthlyStat stat = std::move(*scanned);
    stats::ReportInsight insight{stat.pattern, stat.suggestion, stat.efficiency_note, {}};
    // An empty note is filled from the counts: 12 entries over 4 days gives "本月记录 12 条 / 4 天".
    if (insight.efficiency_note.empty()) {
      insight.efficiency_note = "本月记录 " + std::to_string(stat.total_entries) + " 条 / " +
                                std::to_string(stat.days_recorded) + " 天";
    }
    // The monthly report is filed under the statistic's own period text, not the input month
    // string.
    if (auto ok = write_summary_report(root, "monthly", stat.period, stats::serialize_monthly_stat(stat), insight); !ok) {
      return fail(ok.error());
    }
    ++counts.monthly;
  }
  for (const auto& anchor : weekly_anchor_dates()) {
    const auto week = stats::iso_week_range(anchor);
    // The week and the one before it.
    const auto days = week ? stored.between(stats::add_days(week->start, -7), week->end) : topic_map::RecordTopics{};
    auto stat = stats::compute_weekly_stat(root, anchor, days);
    if (!stat) return fail(stat.error());
    const stats::ReportInsight insight{stat->pattern, stat->suggestion, stat->efficiency_note, {}};
    // Weekly reports are filed under the week's start day.
    if (auto ok = write_summary_report(root, "weekly", stat->start, stats::serialize_weekly_stat(*stat), insight); !ok) {
      return fail(ok.error());
    }
    ++counts.weekly;
  }
  for (const auto& date : record_days) {
    // Each day's statistic sees only the topic entries of that single date.
    auto stat = stats::compute_daily_stat(root, date, stored.between(date, date));
    if (!stat) return fail(stat.error());
    // The daily insight is built here from the count, goals and topics, and carries an empty
    // efficiency note.
    const stats::ReportInsight insight{daily_pattern(date, stat->count, stat->goals_touched),
                                       daily_suggestion(stat->count, stat->topics_touched.size()), "", {}};
    if (auto ok = write_summary_report(root, "daily", date, stats::serialize_daily_stat(*stat), insight); !ok) {
      return fail(ok.error());
    }
    ++counts.daily;
  }
  // Counts are reached only when every report of all three kinds was written.
  return counts;
}

}  // namespace tesselog::catchup
