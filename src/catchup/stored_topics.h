// record_topics.json as the run stores it, without a second copy of every record's
// topics: the map read at the start of the run, under the topics of the run's
// records (a record with topics sets its file name's entry; a later record of the
// same name wins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catchup/packed_records.h"
#include "topic_map/record_topic_map.h"
#include "util/result.h"

namespace tesselog::catchup {

class StoredTopics {
 public:
  // Both are viewed, not copied: they outlive this.
  StoredTopics(const topic_map::RecordTopics& before, const PackedRecords& records);

  // Whether setting the records' topics one by one, in record order, changes an
  // entry at any step.
  bool changes() const { return changes_; }

  // The stored topics of a name, or none.
  std::optional<std::vector<std::string>> find(std::string_view name) const;

  // The entries whose names start with a text from `first` to `last` (compared
  // byte-wise over their length): what a statistic of those days looks up.
  topic_map::RecordTopics between(std::string_view first, std::string_view last) const;

  // Every entry, names ascending.
  void for_each(const topic_map::RecordTopicMap::EntryPut& put) const;

  // Writes the file when the records change it.
  Status write(const std::filesystem::path& root) const;

 private:
  const topic_map::RecordTopics& before_;
  const PackedRecords& records_;
  // The records with topics by file name, the last of each name.
  std::vector<std::uint32_t> by_name_;
  bool changes_ = false;
};

}  // namespace tesselog::catchup
