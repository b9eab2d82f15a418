#include "catchup/stored_topics.h"

#include <algorithm>

namespace tesselog::catchup {

PackedTopicMap PackedTopicMap::read(const std::filesystem::path& root) {
  PackedTopicMap out;
  topic_map::RecordTopicMap(root).read_each(
      [&](std::string_view name, const std::vector<std::string_view>& topics) { out.add(name, topics); });
  out.text_.shrink_to_fit();
  out.entries_.shrink_to_fit();
  out.topics_.shrink_to_fit();
  return out;
}

PackedTopicMap PackedTopicMap::of(const topic_map::RecordTopics& map) {
  PackedTopicMap out;
  std::vector<std::string_view> topics;
  for (const auto& [name, list] : map) {
    topics.assign(list.begin(), list.end());
    out.add(name, topics);
  }
  return out;
}

PackedTopicMap::Span PackedTopicMap::put(std::string_view s) {
  const Span span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(s.size())};
  text_.append(s);
  return span;
}

void PackedTopicMap::add(std::string_view name, const std::vector<std::string_view>& topics) {
  entries_.push_back(
      Entry{put(name), static_cast<std::uint32_t>(topics_.size()), static_cast<std::uint32_t>(topics.size())});
  for (const auto topic : topics) topics_.push_back(put(topic));
}

std::vector<std::string> PackedTopicMap::topic_list(std::size_t i) const {
  std::vector<std::string> out;
  out.reserve(entries_[i].count);
  topics(i, [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

std::optional<std::size_t> PackedTopicMap::find(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [&](const Entry& e, std::string_view n) { return view(e.name) < n; });
  if (it == entries_.end() || view(it->name) != name) return std::nullopt;
  return static_cast<std::size_t>(it - entries_.begin());
}

StoredTopics::StoredTopics(const PackedTopicMap& before, const PackedRecords& records)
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
    const auto found = before.find(name);
    std::vector<std::string> now = found ? before.topic_list(*found) : std::vector<std::string>{};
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
  const auto found = before_.find(name);
  if (!found) return std::nullopt;
  return before_.topic_list(*found);
}

void StoredTopics::for_each(const topic_map::RecordTopicMap::EntryPut& put) const {
  std::size_t held = 0;
  const std::size_t end = before_.size();
  for (const std::uint32_t i : by_name_) {
    const RecordView r = records_[i];
    for (; held != end && before_.name(held) < r.filename; ++held) put(before_.name(held), before_.topic_list(held));
    if (held != end && before_.name(held) == r.filename) ++held;
    put(r.filename, r.topics.copy());
  }
  for (; held != end; ++held) put(before_.name(held), before_.topic_list(held));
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
