// The monthly statistics of the record months, worked out while the scan reads the
// month folders, so that the summaries need not read every record file again.
//
// A month's statistic reads the files of its month folder whose name (as text)
// starts with "{day}-" for a day of that month and ends in ".md", each parsed whole
// with that day and that name; a day's records in time order, equal times in the
// folder's listing order. Each has the topics record_topics.json holds for its name
// once the run has stored the topics it inferred. The scan reads the same folder
// (in name order): it hands over every entry the statistic reads, as the record
// parsed from the file (its own goal, not an inferred one), and at the folder's end
// the month's statistic is worked out but for its topics. It is held compressed
// until the summaries write it: it stays through the graph's build, where the
// run's memory peaks. The topics are counted then, from the map as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catchup/packed_records.h"
#include "journal/record.h"
#include "stats/monthly.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::catchup {

class ScannedMonths {
 public:
  ScannedMonths() = default;
  ScannedMonths(const ScannedMonths&) = delete;
  ScannedMonths& operator=(const ScannedMonths&) = delete;

  // A month folder of the scan, its names read as numbers, and where its records
  // start in the scan's list. A month outside 1–12 is not gathered.
  void begin_folder(std::int32_t year, std::uint32_t month, std::size_t first_kept);
  // Whether the month's statistic reads the entry of this name (as text) of the
  // folder begun last.
  bool reads(std::string_view name) const;
  // An entry it reads: its place in the folder's listing, the record parsed from its
  // file, and its place in the scan's list when the scan keeps it.
  void add(std::uint32_t listed, const journal::Record& parsed, std::optional<std::size_t> kept);
  // Works out the statistic of the folder begun last; `scanned` is the scan's list.
  void end_folder(const std::vector<journal::Record>& scanned);
  void end_folder(const PackedRecords& scanned);
  // Gives back the room the folders' work took.
  void end_scan();

  // The month's statistic as stats::compute_monthly_stat reads it once the run has
  // stored its topics (its goal evolution read from the snapshots now); none when the
  // scan gathered no record of that month. `records` is the scan's list sorted by
  // sort_records (a title is held as where its record stands there); `stored` is
  // record_topics.json as the run stored it.
  std::optional<stats::MonthlyStat> take(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                         const std::vector<journal::Record>& records,
                                         const topic_map::RecordTopics& stored);
  // The same, the stored topics of a name looked up by `stored` (none when the map
  // has no entry for it).
  using TopicLookup = std::function<std::optional<std::vector<std::string>>(std::string_view)>;
  std::optional<stats::MonthlyStat> take(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                         const std::vector<journal::Record>& records, const TopicLookup& stored);
  // The same from the records packed.
  std::optional<stats::MonthlyStat> take(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                         const PackedRecords& records, const TopicLookup& stored);

 private:
  struct Entry {
    std::uint32_t listed = 0;
    journal::Record record;
    std::optional<std::size_t> kept;
  };
  template <class Records>
  void end_folder_of(const Records& scanned);
  template <class Records>
  std::optional<stats::MonthlyStat> take_of(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                            const Records& records, const TopicLookup& stored);
  // Whether a name is one of a day of the month "{month_prefix}" with `days` days.
  static bool day_name(std::string_view name, std::string_view month_prefix, std::uint32_t days);

  // The names of the records the scan does not keep, then the month's statistic
  // but its goal evolution and its topics' pattern and suggestion, its parts in
  // field order, held compressed unless `plain`: texts and lists by their length
  // first, numbers (and a float's bits) in 7-bit groups. A title of a record the
  // scan keeps is held as the record's day, time and place among the kept records
  // of that date and time (all of them lie in its folder, in name order), which is
  // where it stands among them once sorted: the titles are most of what does not
  // compress.
  struct Month {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::size_t at = 0;      // in held_
    std::size_t length = 0;  // there
    std::size_t size = 0;    // unpacked
    bool plain = false;
    bool taken = false;
  };

  std::int32_t year_ = 0;
  std::uint32_t month_ = 0;
  bool gathering_ = false;
  std::string month_prefix_;  // "YYYY-MM-" of the folder begun last
  std::uint32_t days_ = 0;
  std::size_t first_kept_ = 0;
  // The folder's entries (the first `count_`), then its records: their room is
  // kept from one folder to the next, each text assigned over the last folder's, so
  // that the scan does not take and give back memory for every record.
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
  std::vector<journal::Record> records_;
  std::vector<std::uint32_t> order_;
  std::string texts_;
  std::string packed_;
  // Every month's text one after the other, in one block: held through the
  // graph's build, it is not spread between the records' own.
  std::string held_;
  std::vector<Month> months_;  // in scan order, which is the summaries' order
};

}  // namespace tesselog::catchup
