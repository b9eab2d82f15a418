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

// record_topics.json as read() answers it, held in one text: the names and topics
// one after another, an entry a few numbers. A map of strings would hold each name
// and topic apart, most of a large archive's run.
class PackedTopicMap {
 public:
  PackedTopicMap() = default;
  // The map of the workspace, as topic_map::RecordTopicMap::read answers it.
  static PackedTopicMap read(const std::filesystem::path& root);
  // The same entries as `map`.
  static PackedTopicMap of(const topic_map::RecordTopics& map);

  std::size_t size() const { return entries_.size(); }
  std::string_view name(std::size_t i) const { return view(entries_[i].name); }
  // The entry's topics handed to `take` in order.
  template <class Take>
  void topics(std::size_t i, const Take& take) const {
    const Entry& e = entries_[i];
    for (std::uint32_t k = 0; k < e.count; ++k) take(view(topics_[e.first + k]));
  }
  std::vector<std::string> topic_list(std::size_t i) const;
  // The place of the entry of `name`, or none.
  std::optional<std::size_t> find(std::string_view name) const;
  // The place of the first entry whose name is not below `name` (size() if none).
  std::size_t lower_bound(std::string_view name) const;

 private:
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Entry {
    Span name;
    std::uint32_t first = 0;  // in topics_
    std::uint32_t count = 0;
  };
  std::string_view view(Span s) const { return std::string_view(text_).substr(s.at, s.size); }
  Span put(std::string_view s);
  void add(std::string_view name, const std::vector<std::string_view>& topics);

  std::string text_;
  std::vector<Entry> entries_;  // names ascending
  std::vector<Span> topics_;
};

class StoredTopics {
 public:
  // Both are viewed, not copied: they outlive this.
  StoredTopics(const PackedTopicMap& before, const PackedRecords& records);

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
  // The entries from the first name not below `from`, names ascending, while
  // `keep(name)` holds (it must hold for every name below one it holds for).
  template <class Keep, class Put>
  void walk(std::string_view from, const Keep& keep, const Put& put) const;

  const PackedTopicMap& before_;
  const PackedRecords& records_;
  // The records with topics by file name, the last of each name.
  std::vector<std::uint32_t> by_name_;
  bool changes_ = false;
};

}  // namespace tesselog::catchup
