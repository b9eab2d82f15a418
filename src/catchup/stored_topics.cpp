#include "catchup/stored_topics.h"

#include <algorithm>

namespace tesselog::catchup {

StoredTopics::StoredTopics(const topic_map::RecordTopics& before, const PackedRecords& records)
    : before_(before), records_(records) {
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].topics.empty()) by_name_.push_back(i);
  }
  // Stable: the records of one name stay in record order, the last one wins.
  {
    // The names are read once, not at every comparison.
    std::vector<std::string_view> names(records.size());
    for (const std::uint32_t i : by_name_) names[i] = records[i].filename;
    std::stable_sort(by_name_.begin(), by_name_.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < by_name_.size();) {
    const std::string_view name = records[by_name_[k]].filename;
    const auto found = before.find(std::string(name));
    std::vector<std::string> now = found == before.end() ? std::vector<std::string>{} : found->second;
    for (; k < by_name_.size() && records[by_name_[k]].filename == name; ++k) {
      const TopicList topics = records[by_name_[k]].topics;
      if (!(topics == now)) {
        changes_ = true;
        now = topics.copy();
      }
      by_name_[kept] = by_name_[k];
    }
    ++kept;
  }
  by_name_.resize(kept);
  by_name_.shrink_to_fit();
}

std::optional<std::vector<std::string>> StoredTopics::find(std::string_view name) const {
  const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [&](std::uint32_t i, std::string_view n) {
    return records_[i].filename < n;
  });
  if (it != by_name_.end() && records_[*it].filename == name) return records_[*it].topics.copy();
  const auto found = before_.find(std::string(name));
  if (found == before_.end()) return std::nullopt;
  return found->second;
}

void StoredTopics::for_each(const topic_map::RecordTopicMap::EntryPut& put) const {
  auto held = before_.begin();
  for (const std::uint32_t i : by_name_) {
    const RecordView r = records_[i];
    for (; held != before_.end() && held->first < r.filename; ++held) put(held->first, held->second);
    if (held != before_.end() && held->first == r.filename) ++held;
    put(r.filename, r.topics.copy());
  }
  for (; held != before_.end(); ++held) put(held->first, held->second);
}

topic_map::RecordTopics StoredTopics::between(std::string_view first, std::string_view last) const {
  topic_map::RecordTopics out;
  for_each([&](std::string_view name, const std::vector<std::string>& topics) {
    if (name.substr(0, first.size()) >= first && name.substr(0, last.size()) <= last) {
      out.emplace(std::string(name), topics);
    }
  });
  return out;
}

Status StoredTopics::write(const std::filesystem::path& root) const {
  if (!changes_) return {};
  return topic_map::RecordTopicMap(root).write_each(
      [&](const topic_map::RecordTopicMap::EntryPut& put) { for_each(put); });
}

}  // namespace tesselog::catchup
