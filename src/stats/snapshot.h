// Goal-progress snapshots: `.system/stats/snapshots/{date}.json`, one per day, holding
// every goal's progress as of the last write that day, and the comparison of two
// dates that the weekly and monthly statistics report.
//
// A date text becomes a file name, so one that is not a plain name (empty, ".",
// "..", or holding "/", "\", ":" or NUL) is never written or read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "goals/store.h"
#include "util/json.h"

namespace tesselog::stats {

namespace fs = std::filesystem;

struct Snapshot {
  std::string date;
  std::map<std::string, std::uint8_t> goals;  // goal name → progress
  bool operator==(const Snapshot&) const = default;
};

struct GoalProgress {
  std::uint8_t from = 0;
  std::uint8_t to = 0;
  bool operator==(const GoalProgress&) const = default;
};
// {"from": n, "to": n}.
json::Json goal_progress_to_json(const GoalProgress& p);

fs::path snapshot_path(const fs::path& root, std::string_view date);

// Writes the snapshot of `date` from the goals (a repeated name keeps the last
// value), replacing any earlier one of that date. Failures are dropped silently.
void write_stats_snapshot(const fs::path& root, std::string_view date, const std::vector<goals::Goal>& goals);

// The snapshot of that date; none when missing, unreadable or malformed.
std::optional<Snapshot> read_snapshot(const fs::path& root, std::string_view date);

// The day before a "YYYY-MM-DD" text; a text that is no such date counts as
// 1970-01-01, so it gives "1969-12-31".
std::string previous_day(std::string_view date);

// The snapshot of the date itself, else of the nearest of the 60 days before it.
std::optional<Snapshot> find_snapshot_before(const fs::path& root, std::string_view date);

// For every goal in both the start's and the end's snapshot (each found by
// find_snapshot_before): its progress at both. Empty when either is missing.
std::map<std::string, GoalProgress> goal_progress_between(const fs::path& root, std::string_view start,
                                                          std::string_view end);

}  // namespace tesselog::stats
