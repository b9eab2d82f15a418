// The statistic of one month: counts, averages, three phases, goal progress from
// the snapshots, the main topics, and the record titles and snippets.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stats/period.h"
#include "topic_map/record_topic_map.h"
#include "util/json.h"

namespace tesselog::stats {

struct MonthPhase {
  std::string range;  // "3.1-3.10"
  std::string trait;  // "推进期", "启动期", "收尾期" or "无记录"
  float avg_focus = 0;
  float avg_affect = 0;
};

struct GoalEvolution {
  std::string goal;
  std::uint8_t from = 0;
  std::uint8_t to = 0;
};

struct MonthlyStat {
  std::string period;  // "YYYY-MM"
  std::uint64_t days_recorded = 0;
  std::uint64_t total_entries = 0;
  std::array<float, 5> avg_ratings{};  // dimension order
  std::vector<MonthPhase> phases;
  std::vector<GoalEvolution> goal_evolution;
  std::string pattern;
  std::string suggestion;
  std::string efficiency_note;
  std::vector<std::string> record_titles;
  std::vector<std::string> record_snippets;
};

// Whether the day written in bytes 9 and 10 of the date (0 when not a number) lies
// in [first, last].
bool day_in_range(std::uint32_t first, std::uint32_t last, std::string_view date);

// "{date} {first 50 characters of the content, white space runs as one blank}".
std::string record_snippet(const journal::Record& r);
// How many leading bytes of a content its snippet looks at: a content cut there
// gives the same snippet.
std::size_t snippet_source_size(std::string_view content);

// "本月无工作记录", "本月完成 {n} 项工作" or "本月推进 {k} 条工作主线：…" with the top
// three by count, then name.
std::string monthly_pattern(const TopicCounts& counts, std::uint64_t n);
// "下月可继续推进「{top}」直至交付", or "可从记录一项已完成的工作开始" without topics.
std::string monthly_suggestion(const TopicCounts& counts);

// Never fails: days that cannot be read add nothing, and a month outside 1–12 gives
// a statistic without records.
MonthlyStat compute_monthly_stat(const std::filesystem::path& root, std::int32_t year, std::uint32_t month);
// The same with record_topics.json already read (a caller computing many periods).
MonthlyStat compute_monthly_stat(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                 const topic_map::RecordTopics& stored);
// The statistic of the month's records, given in the order and form the day reader
// gives them (read_days_records over the month's days), its goal evolution left
// empty: for a caller that holds the records already.
MonthlyStat monthly_stat_from_records(std::int32_t year, std::uint32_t month,
                                      const std::vector<journal::Record>& records);
// The goal evolution of the month: every goal in the snapshots found for its first
// and last day.
std::vector<GoalEvolution> month_goal_evolution(const std::filesystem::path& root, std::int32_t year,
                                                std::uint32_t month);

// The five averages as an object keyed by dimension name.
json::Json avg_ratings_json(const std::array<float, 5>& avgs);
json::Json monthly_stat_to_json(const MonthlyStat& s);
std::string serialize_monthly_stat(const MonthlyStat& s);

}  // namespace tesselog::stats
