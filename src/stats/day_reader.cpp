/*
 * Reads the records of a list of dates and lists each month folder only once. The first date of a
 * month lists its folder into a cache keyed by (year, month). Each date then takes its records
 * from that cached listing, and records are appended in the order the dates are given. Topics are
 * attached only after every date is read, so one lookup serves all names: either the caller's
 * whole map, or a search of the stored map for just these names.
 */
#include "stats/day_reader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "journal/queries.h"
#include "journal/store.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::stats {

namespace fs = std::filesystem;

// Overwrites whatever topics a record already had, so attaching twice gives the same result.
void attach_stored_topics(std::vector<journal::Record>& records, const topic_map::RecordTopics& stored) {
  for (auto& r : records) {
    auto it = stored.find(r.filename);
    r.topics = it == stored.end() ? std::vector<std::string>{} : it->second;
  }
}

topic_map::RecordTopics stored_topics_of(const fs::path& root, const std::vector<const journal::Record*>& records) {
  std::vector<std::string> names;
  names.reserve(records.size());
  for (const auto* r : records) names.push_back(r->filename);
  return topic_map::RecordTopicMap(root).named(names);
}

// The pointers handed to stored_topics_of stay valid because the record list is not resized before
// that lookup has returned.
void attach_topics(const fs::path& root, std::vector<journal::Record>& records, const topic_map::RecordTopics* stored) {
  if (stored) return attach_stored_topics(records, *stored);
  std::vector<const journal::Record*> refs;
  refs.reserve(records.size());
  for (const auto& r : records) refs.push_back(&r);
  attach_stored_topics(records, stored_topics_of(root, refs));
}

std::vector<journal::Record> read_days_records(const fs::path& root, const std::vector<std::string>& dates,
                                               const topic_map::RecordTopics* stored) {
  struct Folder {
    fs::path dir;
    std::vector<journal::FolderEntry> entries;
  };
  std::map<std::pair<int, unsigned>, Folder> folders;
  std::vector<journal::Record> out;
  for (const auto& date : dates) {
    const auto ymd = clock::parse_date(date);
    if (!ymd) continue;
    const std::pair<int, unsigned> key{static_cast<int>(ymd->year()), static_cast<unsigned>(ymd->month())};
    auto it = folders.find(key);
    if (it == folders.end()) {
      auto dir = journal::month_dir(root, key.first, key.second);
      auto entries = journal::list_folder(dir);
      it = folders.emplace(key, Folder{std::move(dir), std::move(entries)}).first;
    }
    journal::append_day_records(it->second.dir, it->second.entries, date, out);
  }
  attach_topics(root, out, stored);
  return out;
}

}  // namespace tesselog::stats
