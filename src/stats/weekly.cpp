/*
 * Builds the statistic of one ISO week against the week before, short recaps of the weeks that
 * touch a month, and their JSON forms. weekly_stat turns a reference date into its
 * Monday-to-Sunday range. It reads both weeks' records in one call, ordered by day, and splits
 * them where the first record of the current week appears. Per-dimension averages are compared
 * through trend_word; topics, titles and sentences come from the current week only, and goal
 * progress comes from the snapshots at the week's two ends. month_weekly_recaps collects every
 * week's records first, then reads stored topics once for all of them and attaches them before
 * counting.
 */
#include "stats/weekly.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "stats/day_reader.h"
#include "util/json.h"

namespace tesselog::stats {

std::string trend_word(float this_week, float last_week) {
  const float delta = this_week - last_week;
  if (delta > 0.15f) return "up";
  if (delta < -0.15f) return "down";
  return "flat";
}

std::string weekly_suggestion(const TopicCounts& counts) {
  // Checked first because front() below needs at least one ranked topic.
  if (counts.empty()) return "可从记录一项已完成的工作开始";
  return "下一步可继续推进「" + ranked_topics(counts).front().first + "」直至交付";
}

namespace {
// The days from `first` to `last` (texts compared byte-wise), stopping early when a
// day's text is no longer 10 bytes long.
std::vector<std::string> week_days(std::string_view first, std::string_view last) {
  std::vector<std::string> days;
  std::string day(first);
  // Byte-wise comparison matches date order only because every text has the same ten-byte shape.
  // 2024-03-18 to 2024-03-24 gives seven days; a `first` after `last` gives none.
  while (day <= last) {
    days.push_back(day);
    day = add_days(day, 1);
    // Any other length ends the list, so a result that keeps sorting at or below `last` cannot
    // loop forever.
    if (day.size() != 10) break;
  }
  return days;
}
}  // namespace

std::vector<journal::Record> collect_week_records(const std::filesystem::path& root, std::string_view first,
                                                  std::string_view last, const topic_map::RecordTopics* stored) {
  return read_days_records(root, week_days(first, last), stored);
}

namespace {

Result<WeeklyStat> weekly_stat(const std::filesystem::path& root, std::string_view reference_date,
                               const topic_map::RecordTopics* stored) {
  const auto week = iso_week_range(reference_date);
  if (!week) return fail(ErrorCode::InvalidArgument, "非法日期: " + json::excerpt(reference_date));
  // Both weeks in one reading, so that a month folder they share is listed once;
  // the week before comes first, day by day.
  auto days = week_days(add_days(week->start, -7), add_days(week->end, -7));
  // The count of previous-week days, which is where the current week's days begin in `days`.
  const auto before_days = days.size();
  for (auto& d : week_days(week->start, week->end)) days.push_back(std::move(d));
  auto both = read_days_records(root, days, stored);
  // The first record dated within the current week marks the split. This relies on records coming
  // back day by day in the order of `days`, which lists the previous week first.
  const auto split = std::ranges::find_if(both, [&](const journal::Record& r) {
    return std::ranges::find(days.begin() + static_cast<std::ptrdiff_t>(before_days), days.end(), r.date) != days.end();
  });
  const std::vector<journal::Record> before(std::make_move_iterator(both.begin()), std::make_move_iterator(split));
  const std::vector<journal::Record> records(std::make_move_iterator(split), std::make_move_iterator(both.end()));

  WeeklyStat s;
  s.period = iso_period(*week);
  s.start = week->start;
  s.end = week->end;
  // Taken from the stored snapshots at the week's start and end, not from the records.
  s.goal_progress = goal_progress_between(root, week->start, week->end);
  std::set<std::string_view> dates;
  for (const auto& r : records) dates.insert(r.date);
  // The set holds views into `records`, which outlives it; repeated dates collapse, so this counts
  // distinct days.
  s.days_recorded = dates.size();
  s.total_entries = records.size();
  for (std::size_t i = 0; i < kDimensions.size(); ++i) {
    const float now = average_rating(records, kDimensions[i]);
    const float last = average_rating(before, kDimensions[i]);
    s.daily_avgs[i] = {now, last, trend_word(now, last)};
  }
  s.topic_counts = count_topics(records);
  s.record_titles = record_titles(record_refs(records), 40);
  s.pattern = period_progress_sentence(s.topic_counts, s.total_entries);
  s.suggestion = weekly_suggestion(s.topic_counts);
  // The note takes the this-week averages of dimensions 0, 1 and 2 plus the trend of dimension 1.
  // An empty note leaves efficiency_note empty.
  const auto& focus = s.daily_avgs[1];
  if (auto note = averages_note(s.daily_avgs[0].this_week, focus.this_week, s.daily_avgs[2].this_week); !note.empty()) {
    s.efficiency_note = note + "（趋势：" + focus.trend + "）";
  }
  return s;
}

}  // namespace

Result<WeeklyStat> compute_weekly_stat(const std::filesystem::path& root, std::string_view reference_date) {
  return weekly_stat(root, reference_date, nullptr);
}

Result<WeeklyStat> compute_weekly_stat(const std::filesystem::path& root, std::string_view reference_date,
                                       const topic_map::RecordTopics& stored) {
  return weekly_stat(root, reference_date, &stored);
}

std::vector<WeekRecap> month_weekly_recaps(const std::filesystem::path& root, std::int32_t year, std::int32_t month) {
  // A negative month becomes a huge one, which has no following month: 30 days.
  const std::uint32_t days = days_in_month(year, static_cast<std::uint32_t>(month));
  std::vector<std::string> mondays;
  // Consecutive days share a Monday, so comparing with the last one collected drops repeats. March
  // 2024 runs from a Friday to a Sunday, giving 2024-02-26, 03-04, 03-11, 03-18 and 03-25.
  for (std::uint32_t d = 1; d <= days; ++d) {
    const auto week = iso_week_range(day_text(year, month, d));
    // Day texts that are not valid dates, as in an impossible month, are skipped, which can leave
    // no weeks at all.
    if (!week) continue;
    if (mondays.empty() || mondays.back() != week->start) mondays.push_back(week->start);
  }
  const std::string first_day = day_text(year, month, 1);
  const std::string last_day = day_text(year, month, days);

  // Every week's records first, then their stored topics in one reading of the map.
  const topic_map::RecordTopics none;
  std::vector<std::pair<IsoWeek, std::vector<journal::Record>>> weeks;
  for (const auto& monday : mondays) {
    const auto week = iso_week_range(monday);
    if (!week) continue;
    weeks.emplace_back(*week, collect_week_records(root, week->start, week->end, &none));
  }
  // Pointers are taken only after `weeks` stops growing, so no reallocation can leave them
  // dangling.
  std::vector<const journal::Record*> all;
  for (const auto& [week, records] : weeks) {
    for (const auto& r : records) all.push_back(&r);
  }
  const auto stored = stored_topics_of(root, all);
  std::vector<WeekRecap> out;
  for (auto& [week_range, records] : weeks) {
    attach_stored_topics(records, stored);
    const auto* week = &week_range;
    std::set<std::string> dates;
    for (const auto& r : records) dates.insert(r.date);
    // A week is kept only when one of its record dates lies inside the month, compared byte-wise.
    // The 2024-02-26 week stays for March only with a record from 03-01 to 03-03, yet its entry
    // count covers the whole week.
    const bool touches_month = std::ranges::any_of(
        dates, [&](const std::string& d) { return d >= first_day && d <= last_day; });
    if (!touches_month) continue;
    out.push_back({week->start, week->end, iso_period(*week), {dates.begin(), dates.end()}, records.size(),
                   period_progress_sentence(count_topics(records), records.size())});
  }
  return out;
}

// Averages are keyed by dimension name with this, last and trend; goals are keyed by name as
// from/to objects. Every other field maps to a camelCase key.
json::Json weekly_stat_to_json(const WeeklyStat& s) {
  json::Json avgs = json::Json::object();
  for (std::size_t i = 0; i < kDimensions.size(); ++i) {
    json::Json t = json::Json::object();
    t["this"] = f32_json(s.daily_avgs[i].this_week);
    t["last"] = f32_json(s.daily_avgs[i].last_week);
    t["trend"] = s.daily_avgs[i].trend;
    avgs[std::string(dimension_name(kDimensions[i]))] = std::move(t);
  }
  json::Json topics = json::Json::object();
  for (const auto& [name, n] : s.topic_counts) topics[name] = n;
  json::Json goals = json::Json::object();
  for (const auto& [name, p] : s.goal_progress) goals[name] = goal_progress_to_json(p);

  json::Json out = json::Json::object();
  out["period"] = s.period;
  out["start"] = s.start;
  out["end"] = s.end;
  out["daysRecorded"] = s.days_recorded;
  out["totalEntries"] = s.total_entries;
  out["dailyAvgs"] = std::move(avgs);
  out["topicCounts"] = std::move(topics);
  out["goalProgress"] = std::move(goals);
  out["pattern"] = s.pattern;
  out["suggestion"] = s.suggestion;
  out["efficiencyNote"] = s.efficiency_note;
  out["recordTitles"] = string_list_json(s.record_titles);
  return out;
}

std::string serialize_weekly_stat(const WeeklyStat& s) { return json::dump_compact(weekly_stat_to_json(s)); }

json::Json week_recaps_to_json(const std::vector<WeekRecap>& recaps) {
  json::Json out = json::Json::array();
  for (const auto& w : recaps) {
    json::Json r = json::Json::object();
    r["weekStart"] = w.week_start;
    r["weekEnd"] = w.week_end;
    r["isoPeriod"] = w.iso_period;
    r["recordedDays"] = string_list_json(w.recorded_days);
    r["totalEntries"] = w.total_entries;
    r["pattern"] = w.pattern;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tesselog::stats
