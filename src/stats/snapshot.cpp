/*
 * Stores each day's goal progress as a JSON file and compares two dates through it.
 * write_stats_snapshot turns the goals into a name-sorted map and rewrites the file only when its
 * text changes. A read decodes through the Codec below, which needs both keys.
 * find_snapshot_before walks back one day at a time with previous_day. goal_progress_between pairs
 * the values found for the start and the end.
 */
#include "stats/snapshot.h"

#include <chrono>
#include <cstdio>

#include "storage/store.h"
#include "util/clock.h"

namespace tesselog::json {
template <>
struct Codec<stats::Snapshot> {
  static stats::Snapshot read(const Value& v) {
    // Both "date" and "goals" are required.
    Fields f(v, "Snapshot", {"date", "goals"});
    return stats::Snapshot{f.req<std::string>("date"), f.req<std::map<std::string, std::uint8_t>>("goals")};
  }
};
}  // namespace tesselog::json

namespace tesselog::stats {
namespace {

// The date itself plus 60 earlier days, so 61 dates are tried in all.
constexpr int kLookBackDays = 60;

// A snapshot's date: the lenient field reading, then a real calendar date.
std::optional<std::chrono::year_month_day> parse_day(std::string_view s) {
  auto ymd = clock::parse_ymd(s);
  if (!ymd) return std::nullopt;
  return clock::calendar_date(*ymd);
}

// "%Y-%m-%d": the year zero-padded to four digits, a sign before years below 0.
std::string format_ymd(const std::chrono::year_month_day& d) {
  // Example: year -5, month 3, day 7 gives "-0005-03-07".
  const int y = static_cast<int>(d.year());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02u", y < 0 ? "-" : "", y < 0 ? -y : y, static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

}  // namespace

json::Json goal_progress_to_json(const GoalProgress& p) { return json::Json{{"from", p.from}, {"to", p.to}}; }

fs::path snapshot_path(const fs::path& root, std::string_view date) {
  return storage::stats_dir(root) / "snapshots" / (std::string(date) + ".json");
}

void write_stats_snapshot(const fs::path& root, std::string_view date, const std::vector<goals::Goal>& goals) {
  // A date that is no plain name writes nothing.
  if (!storage::is_plain_name(date)) return;
  const fs::path path = snapshot_path(root, date);
  (void)storage::make_folders(path.parent_path());  // the write below answers a failure
  json::Json map = json::Json::object();
  std::map<std::string, std::uint8_t> progress;
  // std::map sorts by name; a repeated name keeps the later goal's value.
  for (const auto& g : goals) progress.insert_or_assign(g.name, g.progress);
  // The names are distinct and sorted already: append them, as a keyed insert
  // searches the ordered object and makes many goals quadratic.
  auto& members = map.get_ref<json::Json::object_t&>();
  members.reserve(progress.size());
  for (const auto& [name, value] : progress) members.emplace_back(name, value);
  auto text = json::dump_pretty(json::Json{{"date", std::string(date)}, {"goals", std::move(map)}});
  // If the JSON cannot be dumped, nothing is written.
  if (!text) return;
  // Most saves of a day leave every goal's progress as it was: keep the file then.
  if (auto old = storage::read_text_if_exists(path); old && *old && **old == *text) return;
  (void)storage::write_file_atomic(path, *text, storage::FileMode::Normal, storage::Durability::Rebuilt);
}

std::optional<Snapshot> read_snapshot(const fs::path& root, std::string_view date) {
  if (!storage::is_plain_name(date)) return std::nullopt;
  auto text = storage::read_text_if_exists(snapshot_path(root, date));
  // Both layers must hold a value: a failed read and a missing file both read as no snapshot.
  if (!text || !text->has_value()) return std::nullopt;
  auto snapshot = json::decode_text<Snapshot>(**text);
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

std::string previous_day(std::string_view date) {
  using namespace std::chrono;
  // A bad date falls back to 1970-01-01, so the lookback then walks through 1969.
  const year_month_day day = parse_day(date).value_or(year_month_day{year(1970), January, std::chrono::day(1)});
  return format_ymd(year_month_day{sys_days{day} - days{1}});
}

std::optional<Snapshot> find_snapshot_before(const fs::path& root, std::string_view date) {
  // Each missing day is skipped, so a gap of up to 60 days is bridged. For example, from
  // 2024-03-10 a last snapshot on 2024-03-01 is found at i = 8.
  if (auto s = read_snapshot(root, date)) return s;
  std::string d = previous_day(date);
  for (int i = 0; i < kLookBackDays; ++i) {
    if (auto s = read_snapshot(root, d)) return s;
    d = previous_day(d);
  }
  return std::nullopt;
}

std::map<std::string, GoalProgress> goal_progress_between(const fs::path& root, std::string_view start,
                                                          std::string_view end) {
  std::map<std::string, GoalProgress> out;
  auto s = find_snapshot_before(root, start);
  if (!s) return out;
  auto e = find_snapshot_before(root, end);
  if (!e) return out;
  // Goals found in only one of the two snapshots are left out. If both dates land on the same
  // snapshot, every from equals its to.
  for (const auto& [name, to] : e->goals) {
    if (auto it = s->goals.find(name); it != s->goals.end()) out.emplace(name, GoalProgress{it->second, to});
  }
  return out;
}

}  // namespace tesselog::stats
