// The statistic of one year, from a scan of its twelve month folders: counts,
// averages, one line per month with records, the main topics and record titles.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stats/period.h"
#include "util/json.h"

namespace tesselog::stats {

struct MonthSummary {
  std::uint32_t month = 0;
  std::string pattern;
  std::uint64_t entries = 0;
};

struct YearlyStat {
  std::string period;  // "YYYY"
  std::uint64_t days_recorded = 0;
  std::uint64_t total_entries = 0;
  std::array<float, 5> avg_ratings{};  // dimension order
  std::vector<MonthSummary> monthly;
  std::string pattern;
  std::vector<std::string> record_titles;
};

// "" without records; "本期推进 {n} 条工作记录" without topics; otherwise
// "本期推进 {m} 条工作主线：…" with m all distinct topics and the top three listed by
// count (equal counts in map order).
std::string progress_sentence(const TopicCounts& counts, std::uint64_t n);

// Whether a month-folder entry name is taken as a record file by the yearly scan:
// it ends in ".md" and its stem starts with a "DDDD-DD-DD" shape (no calendar check).
bool is_yearly_record_name(std::string_view name);

// Never fails: folders and files that cannot be read are skipped.
YearlyStat compute_yearly_stat(const std::filesystem::path& root, std::int32_t year);

json::Json yearly_stat_to_json(const YearlyStat& s);
std::string serialize_yearly_stat(const YearlyStat& s);

}  // namespace tesselog::stats
