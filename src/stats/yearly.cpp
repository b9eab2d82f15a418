/*
 * Builds the statistic of one year by scanning the folders of months 1 to 12, parsing each file
 * whose name has a date shape, and keeping only months that hold records. Stored topics are read
 * once for all records through pointers into the month lists and attached month by month. Only
 * then are the per-month lines and the year's counts, averages, topic sentence and titles
 * computed. yearly_stat_to_json maps the result to camelCase keys.
 */
#include "stats/yearly.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "journal/parse.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "stats/day_reader.h"
#include "stats/monthly.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::stats {
namespace {

namespace fs = std::filesystem;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The records of one month folder, in listing order.
std::vector<journal::Record> scan_month_folder(const fs::path& dir) {
  std::vector<journal::Record> out;
  for (const auto& e : journal::list_folder(dir)) {
    if (!is_yearly_record_name(e.name)) continue;
    // Skipped when either level of the result is empty, so unreadable files add nothing.
    auto body = storage::read_text_if_exists(dir / e.raw);
    if (!body || !*body) continue;
    // The record's date is the first ten bytes of the name, already checked to be digits and
    // dashes; a body that does not parse is dropped.
    if (auto rec = journal::parse_record_markdown(**body, std::string_view(e.name).substr(0, 10), e.name)) {
      out.push_back(std::move(*rec));
    }
  }
  return out;
}

}  // namespace

std::string progress_sentence(const TopicCounts& counts, std::uint64_t n) {
  if (n == 0) return "";
  if (counts.empty()) return "本期推进 " + std::to_string(n) + " 条工作记录";
  std::vector<std::pair<std::string, std::uint64_t>> pairs(counts.begin(), counts.end());
  // A stable sort by descending count keeps map order among equal counts. {a:2, b:5, c:2, d:1}
  // lists b, a, c and gives 4 as the number of topics.
  std::ranges::stable_sort(pairs, [](const auto& a, const auto& b) { return a.second > b.second; });
  return "本期推进 " + std::to_string(pairs.size()) + " 条工作主线：" +
         join_topic_counts(pairs, std::min<std::size_t>(3, pairs.size()));
}

bool is_yearly_record_name(std::string_view name) {
  if (!name.ends_with(".md")) return false;
  const std::string_view stem = name.substr(0, name.size() - 3);
  if (stem.size() < 10) return false;
  // Positions 4 and 7 are the dashes. "2024-03-18.md" passes; "2024-3-18.md" has a nine-byte stem
  // and fails the earlier length check.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_ascii_digit(stem[i])) return false;
  }
  return stem[4] == '-' && stem[7] == '-';
}

YearlyStat compute_yearly_stat(const fs::path& root, std::int32_t year) {
  YearlyStat s;
  char buf[32];
  // Zero-padded to four characters: year 5 gives "0005" and -5 gives "-005". The buffer fits any
  // 32-bit year.
  std::snprintf(buf, sizeof buf, "%04d", year);
  s.period = buf;

  std::vector<std::pair<std::uint32_t, std::vector<journal::Record>>> months;
  for (std::uint32_t m = 1; m <= 12; ++m) {
    auto records = scan_month_folder(journal::month_dir(root, year, m));
    if (!records.empty()) months.emplace_back(m, std::move(records));
  }

  // Collected after `months` is complete, so the pointers stay valid.
  std::vector<const journal::Record*> all;
  for (const auto& [m, records] : months) {
    for (const auto& r : records) all.push_back(&r);
  }
  const auto stored = stored_topics_of(root, all);
  for (auto& [m, records] : months) {
    // Attaching must happen before any count, because the year's totals below read these same
    // records through `all`.
    attach_stored_topics(records, stored);
    s.monthly.push_back({m, progress_sentence(count_topics(records), records.size()), records.size()});
  }
  std::set<std::string_view> dates;
  for (const auto* r : all) dates.insert(r->date);
  s.days_recorded = dates.size();
  s.total_entries = all.size();
  for (std::size_t i = 0; i < kDimensions.size(); ++i) s.avg_ratings[i] = average_rating(all, kDimensions[i]);
  s.pattern = progress_sentence(count_topics(all), s.total_entries);
  s.record_titles = record_titles(all, 120);
  return s;
}

json::Json yearly_stat_to_json(const YearlyStat& s) {
  json::Json monthly = json::Json::array();
  for (const auto& m : s.monthly) {
    json::Json o = json::Json::object();
    o["month"] = m.month;
    o["pattern"] = m.pattern;
    o["entries"] = m.entries;
    monthly.push_back(std::move(o));
  }
  json::Json out = json::Json::object();
  out["period"] = s.period;
  out["daysRecorded"] = s.days_recorded;
  out["totalEntries"] = s.total_entries;
  out["avgRatings"] = avg_ratings_json(s.avg_ratings);
  out["monthly"] = std::move(monthly);
  out["pattern"] = s.pattern;
  out["recordTitles"] = string_list_json(s.record_titles);
  return out;
}

std::string serialize_yearly_stat(const YearlyStat& s) { return json::dump_compact(yearly_stat_to_json(s)); }

}  // namespace tesselog::stats
