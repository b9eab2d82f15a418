// The statistic of one ISO week (Monday to Sunday) compared with the week before,
// and the short recaps of the ISO weeks that touch a month.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "stats/period.h"
#include "stats/snapshot.h"
#include "topic_map/record_topic_map.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::stats {

struct DimensionTrend {
  float this_week = 0;
  float last_week = 0;
  std::string trend;  // "up", "down" or "flat"
};

// "up" when this − last > 0.15, "down" when below −0.15, else "flat" (in f32).
std::string trend_word(float this_week, float last_week);

// "下一步可继续推进「{top}」直至交付", or "可从记录一项已完成的工作开始" without topics.
std::string weekly_suggestion(const TopicCounts& counts);

struct WeeklyStat {
  std::string period;  // "{isoYear}-w{week:02}"
  std::string start;
  std::string end;
  std::uint64_t days_recorded = 0;
  std::uint64_t total_entries = 0;
  std::array<DimensionTrend, 5> daily_avgs;  // dimension order
  TopicCounts topic_counts;
  std::map<std::string, GoalProgress> goal_progress;
  std::string pattern;
  std::string suggestion;
  std::string efficiency_note;
  std::vector<std::string> record_titles;
};

struct WeekRecap {
  std::string week_start;
  std::string week_end;
  std::string iso_period;
  std::vector<std::string> recorded_days;  // every record date of the week, ascending
  std::uint64_t total_entries = 0;
  std::string pattern;
};

// The records of every day from `first` to `last` (texts compared byte-wise), day by
// day, each day's in time order, with their stored topics (from `stored`, or when it
// is null the entries of their names read from the map). A day that cannot be read
// adds nothing.
std::vector<journal::Record> collect_week_records(const std::filesystem::path& root, std::string_view first,
                                                  std::string_view last, const topic_map::RecordTopics* stored);

// Fails only with "非法日期: {referenceDate}".
Result<WeeklyStat> compute_weekly_stat(const std::filesystem::path& root, std::string_view reference_date);
// The same with record_topics.json already read (a caller computing many periods).
Result<WeeklyStat> compute_weekly_stat(const std::filesystem::path& root, std::string_view reference_date,
                                       const topic_map::RecordTopics& stored);

// The ISO weeks that touch the month and hold a record inside it, by Monday. An
// impossible month gives an empty list.
std::vector<WeekRecap> month_weekly_recaps(const std::filesystem::path& root, std::int32_t year, std::int32_t month);

json::Json weekly_stat_to_json(const WeeklyStat& s);
std::string serialize_weekly_stat(const WeeklyStat& s);
json::Json week_recaps_to_json(const std::vector<WeekRecap>& recaps);

}  // namespace tesselog::stats
