/*
 * Keeps record_topics.json packed and answers it as the run will store it. PackedTopicMap copies
 * every name and topic into one text and keeps each entry as offsets into it, searched by name.
 * StoredTopics holds that map next to the run's records. It keeps one record index per file name,
 * the last record with topics, and merges the two sorted lists on demand. As a result, find,
 * for_each and between see a record's topics in place of the map's entry, and write touches the
 * file only when a record changed an entry.
 */
#include "catchup/stored_topics.h"

#include <algorithm>

namespace tesselog::catchup {

// Adding entry by entry leaves spare capacity in all three buffers; shrinking them gives it back
// before the map is held for the run.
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

// An offset and a length rather than a view, so the span survives text_ reallocating: with text_
// "ab", put("xyz") gives {2, 3}.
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

// A binary search, so entries_ must be ascending by name; find and StoredTopics::walk both start
// here.
std::size_t PackedTopicMap::lower_bound(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [&](const Entry& e, std::string_view n) { return view(e.name) < n; });
  return static_cast<std::size_t>(it - entries_.begin());
}

std::optional<std::size_t> PackedTopicMap::find(std::string_view name) const {
  const std::size_t at = lower_bound(name);
  if (at == entries_.size() || view(entries_[at].name) != name) return std::nullopt;
  return at;
}

// Only records with topics are indexed; a record without any leaves its name's map entry as it
// was.
StoredTopics::StoredTopics(const PackedTopicMap& before, const PackedRecords& records)
    : before_(before), records_(records) {
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    if (!records[i].topics.empty()) by_name_.push_back(i);
  }
  // Stable: the records of one name stay in record order, the last one wins.
  {
    // The names are read once, not at every comparison.
    std::vector<std::string_view> names(records.size());
    for (const std::uint32_t i : by_name_) names[i] = records.filename(i);
    std::stable_sort(by_name_.begin(), by_name_.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  }
  std::size_t kept = 0;
  // Each pass takes one run of equal names. `now` starts from the map's entry (or empty) and
  // follows each record in record order, so changes_ is set on any differing step. For example,
  // 2024-03-05-a.md set to {c, d} then {e}, with no map entry, changes twice.
  for (std::size_t k = 0; k < by_name_.size();) {
    const std::string_view name = records.filename(by_name_[k]);
    const auto found = before.find(name);
    std::vector<std::string> now = found ? before.topic_list(*found) : std::vector<std::string>{};
    for (; k < by_name_.size() && records.filename(by_name_[k]) == name; ++k) {
      const TopicList topics = records[by_name_[k]].topics;
      if (!(topics == now)) {
        changes_ = true;
        now = topics.copy();
      }
      // Every record of the run overwrites slot `kept`, so the slot ends with the last record's
      // index and by_name_ shrinks in place, still sorted.
      by_name_[kept] = by_name_[k];
    }
    ++kept;
  }
  by_name_.resize(kept);
  by_name_.shrink_to_fit();
}

std::optional<std::vector<std::string>> StoredTopics::find(std::string_view name) const {
  const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [&](std::uint32_t i, std::string_view n) {
    return records_.filename(i) < n;
  });
  if (it != by_name_.end() && records_.filename(*it) == name) return records_[*it].topics.copy();
  const auto found = before_.find(name);
  if (!found) return std::nullopt;
  return before_.topic_list(*found);
}

// One ascending merge from `from`: map names below a record's name go out first, and a map entry
// with the record's own name is skipped so the record replaces it.
template <class Keep, class Put>
void StoredTopics::walk(std::string_view from, const Keep& keep, const Put& put) const {
  std::size_t held = before_.lower_bound(from);
  const std::size_t end = before_.size();
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), from, [&](std::uint32_t i, std::string_view n) {
    return records_.filename(i) < n;
  });
  for (; it != by_name_.end(); ++it) {
    const RecordView r = records_[*it];
    // Stopping at the first rejected name is right only because keep holds for a prefix of the
    // ascending names; the closing loop stops the map side at that same bound.
    if (!keep(r.filename)) break;
    for (; held != end && before_.name(held) < r.filename; ++held) put(before_.name(held), before_.topic_list(held));
    if (held != end && before_.name(held) == r.filename) ++held;
    put(r.filename, r.topics.copy());
  }
  for (; held != end && keep(before_.name(held)); ++held) put(before_.name(held), before_.topic_list(held));
}

void StoredTopics::for_each(const topic_map::RecordTopicMap::EntryPut& put) const {
  walk({}, [](std::string_view) { return true; }, put);
}

topic_map::RecordTopics StoredTopics::between(std::string_view first, std::string_view last) const {
  // Cutting names to a length keeps their order, so the names from `first` to `last`
  // are one run of the sorted ones: from the first name not below `first` up to the
  // first whose start is past `last`.
  topic_map::RecordTopics out;
  // With last "2024-03-05", "2024-03-05-z.md" cuts to ten bytes equal to last and is kept, while
  // "2024-03-06-held.md" cuts to "2024-03-06" and ends the walk.
  walk(
      first, [&](std::string_view name) { return name.substr(0, last.size()) <= last; },
      [&](std::string_view name, const std::vector<std::string>& topics) {
        if (name.substr(0, first.size()) >= first) out.emplace(std::string(name), topics);
      });
  return out;
}

Status StoredTopics::write(const std::filesystem::path& root) const {
  // With no change the file is left as it was read.
  if (!changes_) return {};
  return topic_map::RecordTopicMap(root).write_each(
      [&](const topic_map::RecordTopicMap::EntryPut& put) { for_each(put); });
}

}  // namespace tesselog::catchup
