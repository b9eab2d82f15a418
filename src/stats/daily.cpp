/*
 * Builds one day's summary from its journal records and shapes it into the JSON the page reads.
 * compute_daily_stat reads the day's records and attaches topics, passing the stored topics or
 * null. It hands the records to daily_stat_from_records. That function collects the entries, the
 * unique goals and topics, the per-dimension averages, and at most one highlight and one
 * breakpoint. daily_stat_to_json and serialize_daily_stat only reshape that result, writing null
 * for an absent moment.
 */
#include "stats/daily.h"

#include <algorithm>

#include "journal/queries.h"
#include "stats/day_reader.h"
#include "stats/period.h"

namespace tesselog::stats {
namespace {

// Keeps first-seen order, using a linear search for each item.
void add_unique(std::vector<std::string>& list, const std::string& item) {
  if (std::ranges::find(list, item) == list.end()) list.push_back(item);
}

json::Json moment_json(const std::optional<DayMoment>& m) {
  // An absent moment is JSON null, not an empty object.
  if (!m) return json::Json(nullptr);
  json::Json out = json::Json::object();
  out["time"] = m->time;
  out["text"] = m->text;
  out["reason"] = m->reason;
  return out;
}

}  // namespace

DailyStat daily_stat_from_records(std::string_view date, const std::vector<journal::Record>& records) {
  DailyStat s;
  s.date = std::string(date);
  s.count = records.size();
  for (const auto& r : records) {
    // One entry per record in the same order, so entries[i] belongs to records[i]; the highlight
    // and breakpoint rely on this.
    s.entries.push_back({r.time, r.filename, entry_title(r), r.ratings, r.goal, r.topics});
    // Keeps only the goal's part before its first '/': "health/run" gives "health". A goal without
    // '/' is kept whole, since find returns npos.
    if (r.goal) add_unique(s.goals_touched, r.goal->substr(0, r.goal->find('/')));
    for (const auto& t : r.topics) add_unique(s.topics_touched, t);
  }
  // The averages are filled even for an empty day, before the early return.
  for (std::size_t i = 0; i < kDimensions.size(); ++i) s.daily_avg[i] = average_rating(records, kDimensions[i]);
  // With no records there is no highlight and no breakpoint.
  if (records.empty()) return s;

  // Highlight: the largest initiative + affect, the later record winning a tie.
  std::size_t best = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i].ratings;
    const auto& b = records[best].ratings;
    // With >=, a later record with an equal sum replaces best.
    if (r.initiative + r.affect >= b.initiative + b.affect) best = i;
  }
  // The record with the highest sum becomes the highlight only if its initiative is at least 3.
  // For example, initiative 2 with affect 5 gives none.
  if (const auto& r = records[best]; r.ratings.initiative >= 3) {
    s.highlight = DayMoment{r.time, s.entries[best].title,
                            "initiative=" + std::to_string(r.ratings.initiative) +
                                ", affect=" + std::to_string(r.ratings.affect)};
  }
  // Breakpoint: the smallest focus + persistence, the earlier record winning a tie.
  std::size_t weak = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i].ratings;
    const auto& w = records[weak].ratings;
    // With <, the first of several equal sums stays.
    if (r.focus + r.persistence < w.focus + w.persistence) weak = i;
  }
  // Only the record with the smallest sum is tested. Focus 1 plus persistence 4 (5) loses to 2
  // plus 2 (4), and then no breakpoint is set.
  if (const auto& r = records[weak]; r.ratings.focus < 2 || r.ratings.persistence < 2) {
    s.breakpoint = DayMoment{r.time, s.entries[weak].title,
                             "focus=" + std::to_string(r.ratings.focus) +
                                 ", persistence=" + std::to_string(r.ratings.persistence)};
  }
  return s;
}

namespace {

Result<DailyStat> daily_stat(const std::filesystem::path& root, std::string_view date,
                             const topic_map::RecordTopics* stored) {
  auto records = journal::read_day_records(root, date);
  if (!records) return fail(records.error());
  attach_topics(root, *records, stored);
  return daily_stat_from_records(date, *records);
}

}  // namespace

// Without stored topics, null goes to attach_topics.
Result<DailyStat> compute_daily_stat(const std::filesystem::path& root, std::string_view date) {
  return daily_stat(root, date, nullptr);
}

Result<DailyStat> compute_daily_stat(const std::filesystem::path& root, std::string_view date,
                                     const topic_map::RecordTopics& stored) {
  return daily_stat(root, date, &stored);
}

json::Json daily_stat_to_json(const DailyStat& s) {
  json::Json entries = json::Json::array();
  for (const auto& e : s.entries) {
    json::Json entry = json::Json::object();
    entry["time"] = e.time;
    entry["filename"] = e.filename;
    entry["title"] = e.title;
    entry["ratings"] = journal::ratings_to_json_value(e.ratings);
    entry["goal"] = json::or_null(e.goal);
    entry["topics"] = string_list_json(e.topics);
    entries.push_back(std::move(entry));
  }
  json::Json avg = json::Json::object();
  // The keys come from dimension_name, in kDimensions order.
  for (std::size_t i = 0; i < kDimensions.size(); ++i) avg[std::string(dimension_name(kDimensions[i]))] = f32_json(s.daily_avg[i]);

  json::Json out = json::Json::object();
  out["date"] = s.date;
  out["count"] = s.count;
  out["entries"] = std::move(entries);
  out["dailyAvg"] = std::move(avg);
  out["goalsTouched"] = string_list_json(s.goals_touched);
  out["topicsTouched"] = string_list_json(s.topics_touched);
  out["highlight"] = moment_json(s.highlight);
  out["breakpoint"] = moment_json(s.breakpoint);
  return out;
}

std::string serialize_daily_stat(const DailyStat& s) { return json::dump_compact(daily_stat_to_json(s)); }

}  // namespace tesselog::stats
