// The statistic of one day: its records as entries, the per-dimension averages,
// the goals and topics it touched, and its best and weakest moments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "topic_map/record_topic_map.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::stats {

struct DailyEntry {
  std::string time;
  std::string filename;
  std::string title;
  journal::Ratings ratings;
  std::optional<std::string> goal;
  std::vector<std::string> topics;
};

struct DayMoment {
  std::string time;
  std::string text;
  std::string reason;
};

struct DailyStat {
  std::string date;
  std::uint64_t count = 0;
  std::vector<DailyEntry> entries;
  float daily_avg[5] = {0, 0, 0, 0, 0};  // dimension order
  std::vector<std::string> goals_touched;
  std::vector<std::string> topics_touched;
  std::optional<DayMoment> highlight;
  std::optional<DayMoment> breakpoint;
};

// The statistic of a date built from its records (in time order).
DailyStat daily_stat_from_records(std::string_view date, const std::vector<journal::Record>& records);

// Reads the date's records; fails only with "非法日期: {date}".
Result<DailyStat> compute_daily_stat(const std::filesystem::path& root, std::string_view date);
// The same with record_topics.json already read (a caller computing many periods).
Result<DailyStat> compute_daily_stat(const std::filesystem::path& root, std::string_view date,
                                     const topic_map::RecordTopics& stored);

json::Json daily_stat_to_json(const DailyStat& s);
std::string serialize_daily_stat(const DailyStat& s);

}  // namespace tesselog::stats
