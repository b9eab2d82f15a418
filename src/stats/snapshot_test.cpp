// Date-sensitive suites: Snapshot
#include "stats/snapshot.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tesselog::stats {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Builds a goal with only a name and a progress value; its other two fields are left empty.
goals::Goal goal(std::string name, std::uint8_t progress) { return goals::Goal{std::move(name), progress, "", {}}; }

// An empty goal list still writes the date and an empty goals object. A rewrite replaces the file
// whole: of the two "写作" entries the later 30 is kept, and keys come out in byte order, so "b"
// precedes the UTF-8 name. The snapshot folder holds exactly one entry after three writes.
TEST(Snapshot, WrittenWholeAndReadBack) {
  TempDir dir;
  write_stats_snapshot(dir.path(), "2024-03-18", {});
  EXPECT_EQ(read_file(snapshot_path(dir.path(), "2024-03-18")), "{\n  \"date\": \"2024-03-18\",\n  \"goals\": {}\n}");

  write_stats_snapshot(dir.path(), "2024-03-18", {goal("写作", 10), goal("b", 1)});
  write_stats_snapshot(dir.path(), "2024-03-18", {goal("写作", 20), goal("b", 2), goal("写作", 30)});
  EXPECT_EQ(read_file(snapshot_path(dir.path(), "2024-03-18")),
            "{\n  \"date\": \"2024-03-18\",\n  \"goals\": {\n    \"b\": 2,\n    \"写作\": 30\n  }\n}");
  EXPECT_EQ(read_snapshot(dir.path(), "2024-03-18"), (Snapshot{"2024-03-18", {{"b", 2}, {"写作", 30}}}));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(snapshot_path(dir.path(), "x").parent_path())) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(Snapshot, ReadingRules) {
  // Each text becomes the snapshot file of one date, and `readable` is whether read_snapshot
  // accepts it. Key order, extra keys, a date differing from the file's and a two-element array
  // form are accepted. A missing field, a progress of 300, a quoted or fractional progress, goals
  // as an array, a repeated key, trailing text, invalid UTF-8 and an empty file are not.
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"goals": {"a": 1}, "date": "other", "extra": [1]})", true},
      {R"(["d", {"a": 1}])", true},
      {R"({"date": "d", "goals": {}})", true},
      {R"({"goals": {"a": 1}})", false},
      {R"({"date": "d"})", false},
      {R"({"date": "d", "goals": {"a": 300}})", false},
      {R"({"date": "d", "goals": {"a": "1"}})", false},
      {R"({"date": "d", "goals": {"a": 1.0}})", false},
      {R"({"date": "d", "goals": []})", false},
      {R"({"date": "d", "date": "e", "goals": {}})", false},
      {R"({"date": "d", "goals": {}} x)", false},
      {"{\"date\": \"\xff\", \"goals\": {}}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(snapshot_path(dir.path(), "2024-01-01"), c.text);
    EXPECT_EQ(read_snapshot(dir.path(), "2024-01-01").has_value(), c.readable) << c.text;
  }
}

// None of these dates is a plain file name: writing with one creates nothing, reading finds
// nothing, and the temporary folder stays empty.
TEST(Snapshot, DatesThatAreNotPlainNamesAreNeverFilesNames) {
  TempDir dir;
  for (auto bad : {"../../escape", "", "..", "a/b", "a\\b"}) {
    write_stats_snapshot(dir.path(), bad, {goal("a", 1)});
    EXPECT_FALSE(read_snapshot(dir.path(), bad)) << bad;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// 2024-03-15 is exactly 60 days before 2024-05-14, so the look-back reaches it; from 2024-05-15 it
// is 61 days away. goal_progress_between then yields no goals at all, even though 2024-05-20 has a
// file.
TEST(Snapshot, LookBackIsSixtyDays) {
  TempDir dir;
  write_stats_snapshot(dir.path(), "2024-03-15", {goal("a", 10)});
  write_stats_snapshot(dir.path(), "2024-05-20", {goal("a", 20)});
  EXPECT_EQ(find_snapshot_before(dir.path(), "2024-05-14")->date, "2024-03-15");  // 60 days before
  EXPECT_FALSE(find_snapshot_before(dir.path(), "2024-05-15"));                   // 61
  EXPECT_TRUE(goal_progress_between(dir.path(), "2024-05-15", "2024-05-20").empty());
  EXPECT_EQ(goal_progress_between(dir.path(), "2024-05-14", "2024-05-20").at("a"), (GoalProgress{10, 20}));
}

// Month ends and leap years roll over. Any text that is not a valid date (bad month, 30 February,
// wrong separator, empty, trailing space) gives 1969-12-31. Plus signs are accepted in numeric
// fields, years are zero-padded to four digits, and the day before year 0 is in year -1.
TEST(Snapshot, PreviousDay) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-01-01", "2024-12-31"}, {"2024-03-01", "2024-02-29"}, {"2023-03-01", "2023-02-28"},
      {"2024-13-01", "1969-12-31"}, {"", "1969-12-31"},           {"2024/03/01", "1969-12-31"},
      {"2024-02-30", "1969-12-31"}, {"+024-03-01", "0024-02-29"}, {"2024-+3-+1", "2024-02-29"},
      {"0000-01-01", "-0001-12-31"}, {"2024-03-1 ", "1969-12-31"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(previous_day(in), out) << in;
}

TEST(Snapshot, LookBackAndComparison) {
  TempDir dir;
  const auto root = dir.path();
  write_stats_snapshot(root, "2024-03-15", {goal("a", 10), goal("gone", 5)});  // a Friday
  write_stats_snapshot(root, "2024-03-24", {goal("a", 40), goal("new", 7)});

  // The week of Monday 2024-03-18: Friday's file is the start.
  EXPECT_EQ(find_snapshot_before(root, "2024-03-18")->date, "2024-03-15");
  // Only goals present in both snapshots are kept: "gone" is missing at the end and "new" at the
  // start.
  EXPECT_EQ(goal_progress_between(root, "2024-03-18", "2024-03-24"),
            (std::map<std::string, GoalProgress>{{"a", {10, 40}}}));
  // Both ends on the same older file: every goal, from equal to to.
  EXPECT_EQ(goal_progress_between(root, "2024-03-16", "2024-03-17"),
            (std::map<std::string, GoalProgress>{{"a", {10, 10}}, {"gone", {5, 5}}}));

  // No start file within the look-back: empty, although the end has one.
  EXPECT_TRUE(goal_progress_between(root, "2024-03-01", "2024-03-24").empty());

  // A damaged file counts as missing and the day before is tried.
  write_file(snapshot_path(root, "2024-03-16"), R"({"date": "2024-03-16", "goals": {"a": 300}})");
  EXPECT_EQ(find_snapshot_before(root, "2024-03-16")->date, "2024-03-15");

  // Goal progress serialises as an object with "from" and "to" keys and no spaces.
  EXPECT_EQ(json::dump_compact(goal_progress_to_json({3, 9})), R"({"from":3,"to":9})");
}

}  // namespace
}  // namespace tesselog::stats
