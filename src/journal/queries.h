// Read services over the record files: the records of one day, a light summary of
// one month folder, and the month and day levels of the date tree. Nothing here
// writes or locks; unreadable folders and files are skipped silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::journal {

namespace fs = std::filesystem;

struct FolderEntry {
  std::string raw;   // the name's bytes, for the path
  std::string name;  // as text; a name that is not UTF-8 has U+FFFD in its place
};

// The entries of a folder in listing order; an unreadable folder gives none.
std::vector<FolderEntry> list_folder(const fs::path& dir);

// The records of `date` among the entries of its month folder `dir` (the files
// "{date}-*.md", each parsed whole; unreadable files passed over), appended to `out`
// in time order, equal times in folder order. Lets a reader of many days list each
// month folder once.
void append_day_records(const fs::path& dir, const std::vector<FolderEntry>& entries, std::string_view date,
                        std::vector<Record>& out);

// The full records of one date, ascending by time (equal times in folder order).
// Fails with "非法日期: {date}" unless the date is a real calendar "YYYY-MM-DD"; a
// missing month folder is an empty day.
Result<std::vector<Record>> read_day_records(const fs::path& root, std::string_view date);

struct RecordSummary {
  std::string date;  // the file name's first 10 characters
  std::string time;
  std::string title;  // from the file name, not from the file
  Ratings ratings;
  std::optional<std::string> goal;
  std::string filename;

  bool operator==(const RecordSummary&) const = default;
};
json::Json record_summary_to_json_value(const RecordSummary& s);

// Every dated ".md" record file of the month folder (the date need not lie in that
// month), ascending by time alone, across days. Never fails.
std::vector<RecordSummary> list_month_records(const fs::path& root, std::int32_t year, std::uint32_t month);

struct RecordTreeDay {
  std::uint32_t day = 0;
  std::uint64_t count = 0;
  bool operator==(const RecordTreeDay&) const = default;
};
struct RecordTreeMonth {
  std::uint32_t month = 0;
  std::vector<RecordTreeDay> days;
  bool operator==(const RecordTreeMonth&) const = default;
};
json::Json record_tree_month_to_json_value(const RecordTreeMonth& m);

// month -> day -> number of record files.
using MonthDayCounts = std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>>;

// Months from the highest to the lowest, each with its days from the highest down.
std::vector<RecordTreeMonth> collect_month_nodes(const MonthDayCounts& months);

struct RecordTreeYear {
  std::int32_t year = 0;
  std::vector<RecordTreeMonth> months;
  bool operator==(const RecordTreeYear&) const = default;
};

// One entry of a month folder, with the year and month its folders are named by.
struct MonthEntry {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  fs::path path;
  std::string name;  // as text; a name that is not UTF-8 has U+FFFD in its place
};
// Visits every entry of every month folder of the journal: `{YYYY}/{MM}` under the
// root, named by exactly four and two ASCII digits. Folders that cannot be listed
// are passed over.
void for_each_month_entry(const fs::path& root, const std::function<void(const MonthEntry&)>& visit);

// The year-month-day tree of the journal, years descending. Year folders are named
// by exactly four ASCII digits, month folders by exactly two. A day counts the
// entries its day list (read_day_records) takes: files, or links, named
// "{year}-{month}-{day}-….md" after the folders they lie in, on a real calendar
// date. Names alone decide (no file is read). Folders that cannot be listed are
// passed over.
std::vector<RecordTreeYear> build_record_tree(const fs::path& root);

// {"years":[{"year":…,"months":[…]}]}, as compact JSON text.
std::string record_tree_text(const std::vector<RecordTreeYear>& years);

}  // namespace tesselog::journal
