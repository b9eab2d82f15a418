// The record files of a scan kept the way the statistics read days, so that the
// summaries after the scan take their records from memory instead of reading every
// record file a second time.
//
// A statistic reads a date's records from the date's month folder: the files whose
// name (as text) starts with "{date}-" and ends in ".md", in listing order, each
// parsed whole with the date and that name, then put in time order. The scan reads
// the same files (and a few more) in name order. Each such file is kept here as the
// scan's record (by its place in the scan's list) and the part of its content the
// monthly snippet looks at; the goal the scan inferred is not the file's. A file the
// statistics read but the scan leaves out (a name that is not UTF-8) is kept whole.
// Once the scan is over all but the names' days is held compressed, a block per
// folder: it is held through the graph's build, where the run's memory peaks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::catchup {

class ScannedDays {
 public:
  // Whether a month folder entry of this name (as text) is one the statistics read
  // for some day: "{10 bytes}-" at the start, ".md" at the end.
  static bool read_by_day(std::string_view name);

  // The scan's records of a month folder, as the scan goes: the folder's names
  // ("YYYY", "MM"), then each entry with its place in the folder's listing.
  void begin_folder(std::string_view year, std::string_view month);
  // A record the scan keeps (its `record`-th), parsed from `content`; `own_goal`
  // tells whether its goal is written in its file rather than inferred.
  void add_scanned(std::uint32_t listed, std::string_view name, std::uint32_t record, bool own_goal,
                   std::string_view content);
  // A record only the statistics read, as parsed for them (its content whole).
  void add_unscanned(std::uint32_t listed, journal::Record record);

  // After the scan, its records reordered (record i now stands at `moved_to[i]`):
  // packs what the scan kept.
  void finish(const std::vector<std::uint32_t>& moved_to);

  // The records of each date in turn, as stats::read_days_records gives them from
  // the files, each with its topics stored in `stored`. `records` is the scan's
  // list. Dates are "YYYY-MM-DD" (others have no records).
  std::vector<journal::Record> read(const std::vector<journal::Record>& records, const std::vector<std::string>& dates,
                                    const topic_map::RecordTopics& stored) const;

  ScannedDays() = default;
  ScannedDays(const ScannedDays&) = delete;
  ScannedDays& operator=(const ScannedDays&) = delete;

 private:
  static constexpr std::uint32_t kUnscanned = 0x80000000u;
  static constexpr std::uint32_t kOwnGoal = 0x40000000u;
  struct Pending {
    std::uint32_t day;     // in its folder's days
    std::uint32_t listed;  // the place in the folder's listing
    std::uint32_t record;  // the scan's record, or kUnscanned | the place in unscanned_; kOwnGoal
    std::uint32_t snippet;  // where its content's beginning starts in the folder's snippets
    std::uint32_t snippet_size;
  };
  // A scanned folder, until finish() packs it.
  struct Folder {
    std::string name;               // "YYYY/MM/"
    std::vector<std::string> days;  // the day parts of its names
    std::vector<Pending> entries;
    std::string snippets;
  };
  // A day's entries lie in its folder's block, in listing order, from `at`: each
  // its record (as in Pending, by its place in the sorted list), the size of its
  // content's beginning, then those bytes; the numbers in 7-bit groups.
  struct Day {
    std::uint32_t block = 0;
    std::uint32_t at = 0;
    std::uint32_t count = 0;
  };
  struct Block {
    std::string compressed;
    std::size_t size = 0;
  };
  // A folder's block as written, read back (the last one read is kept).
  const std::string& unpack(std::uint32_t block) const;

  std::vector<Folder> folders_;
  // By "YYYY/MM/" and the day part of the names ("YYYY-MM-DD-").
  std::map<std::string, Day, std::less<>> days_;
  mutable std::string unpacked_;
  mutable std::uint32_t unpacked_block_ = UINT32_MAX;
  std::vector<Block> blocks_;
  std::vector<journal::Record> unscanned_;
};

}  // namespace tesselog::catchup
