#include "stats/day_reader.h"


#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "journal/parse.h"
#include "journal/store.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::stats {

namespace fs = std::filesystem;

std::vector<FolderEntry> list_folder(const fs::path& dir) {
  std::vector<FolderEntry> out;
  for (const auto& e : storage::disk().entries(dir)) {
    const std::string_view raw(e.name);
    std::string name = text::is_valid_utf8(raw) ? std::string(raw) : text::lossy_utf8(raw);
    out.push_back({std::string(raw), std::move(name)});
  }
  return out;
}

void attach_stored_topics(std::vector<journal::Record>& records, const storage::RecordTopics& stored) {
  for (auto& r : records) {
    auto it = stored.find(r.filename);
    r.topics = it == stored.end() ? std::vector<std::string>{} : it->second;
  }
}

storage::RecordTopics stored_topics_of(const fs::path& root, const std::vector<const journal::Record*>& records) {
  if (records.empty()) return {};
  std::unordered_set<std::string_view> names;
  for (const auto* r : records) names.insert(r->filename);
  return storage::read_record_topics_of(root, [&](const std::string& name) { return names.contains(name); });
}

void attach_topics(const fs::path& root, std::vector<journal::Record>& records, const storage::RecordTopics* stored) {
  if (stored) return attach_stored_topics(records, *stored);
  std::vector<const journal::Record*> refs;
  refs.reserve(records.size());
  for (const auto& r : records) refs.push_back(&r);
  attach_stored_topics(records, stored_topics_of(root, refs));
}

std::vector<journal::Record> read_days_records(const fs::path& root, const std::vector<std::string>& dates,
                                               const storage::RecordTopics* stored) {
  struct Folder {
    fs::path dir;
    std::vector<FolderEntry> entries;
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
      auto entries = list_folder(dir);
      it = folders.emplace(key, Folder{std::move(dir), std::move(entries)}).first;
    }

    const std::string prefix = date + "-";
    const auto day_start = out.size();
    for (const auto& e : it->second.entries) {
      if (!e.name.starts_with(prefix) || !e.name.ends_with(".md")) continue;
      auto body = storage::read_text_if_exists(it->second.dir / e.raw);
      if (!body || !*body) continue;
      if (auto rec = journal::parse_record_markdown(**body, date, e.name)) out.push_back(std::move(*rec));
    }
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(day_start), out.end(),
                     [](const journal::Record& a, const journal::Record& b) { return a.time < b.time; });
  }
  attach_topics(root, out, stored);
  return out;
}

}  // namespace tesselog::stats
