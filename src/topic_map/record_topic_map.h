// `.system/record_topics.json`: the map from a record's file name to its topics,
// written as pretty JSON with the names in byte order. Storage gives this module
// bytes on disk; the map's format, its one reader, its one writer and its edits
// live here, behind RecordTopicMap.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tesselog::storage {
class ReadableFile;
}  // namespace tesselog::storage

namespace tesselog::topic_map {

using RecordTopics = std::map<std::string, std::vector<std::string>>;

// The map and whether the file was there but could not be read as a map.
struct RecordTopicsFile {
  RecordTopics map;
  bool damaged = false;
};

// What an edit did.
struct RecordTopicsEdit {
  bool written = false;  // the file changed
  Status status;         // the write's failure, if any (the file then holds what it held)
  RecordTopics kept;     // the entries the caller asked for, as the file now holds them
};

// The topic map of one workspace. Every read is of the file as it is now (nothing is
// cached); the edits are for a caller holding the workspace's write lock.
class RecordTopicMap {
 public:
  explicit RecordTopicMap(std::filesystem::path root) : root_(std::move(root)) {}

  // ---- read: the whole file ----
  // The map as stored; any fault (missing, unreadable, malformed) reads as empty.
  RecordTopics read() const;
  // The map and whether the file was there but could not be read as a map.
  RecordTopicsFile read_file() const;
  // The entries of the names `keep` accepts (empty when the map cannot be read).
  RecordTopics read_of(const std::function<bool(const std::string&)>& keep) const;
  // The entries read() answers, in its order (names ascending by bytes), each handed
  // to `visit` (the name and the topics, valid during the call) without the map
  // being made: a large map's entries are many small strings.
  using EntryView = std::function<void(std::string_view, const std::vector<std::string_view>&)>;
  void read_each(const EntryView& visit) const;

  // ---- the entries of some names ----
  // The entries of these names, as read() would answer them. A file larger than
  // 64 KiB in the written form is searched, reading only the pages the search
  // touches (see search_record_topics); any other is read whole.
  RecordTopics named(const std::vector<std::string>& names) const;
  // One record's topics as read() would answer them (empty when the map does not
  // hold the name or cannot be read).
  std::vector<std::string> topics_of(const std::string& filename) const;
  // Whether the map already holds every change as edit() sets it (the same list
  // stored for a name; no entry for a name whose list is empty), so that the edit
  // would write nothing. Looked up as named() looks up.
  bool holds(const RecordTopics& changes) const;

  // ---- edit ----
  // Writes the whole map. A file that exists but does not parse is first moved aside
  // ("record_topics.json.bad-<unix secs>") so its entries can be recovered.
  Status write(const RecordTopics& map) const;
  // The same, the entries handed by `entries` to its argument one at a time, names
  // ascending by bytes: a large map is never whole in memory.
  using EntryPut = std::function<void(std::string_view, const std::vector<std::string>&)>;
  Status write_each(const std::function<void(const EntryPut&)>& entries) const;
  // The same for a map read by read_file() under the same write lock: the file is
  // set aside only when that read found it damaged (it is not read again).
  Status write_file(const RecordTopicsFile& file) const;
  // Sets each name's list in `changes` (an empty list removes the name's entry) and
  // writes the map when that changed it; answers the entries `keep` accepts. A file in
  // the written form is edited in one pass over its text, the entries left alone
  // copied as they stand; any other is read into the map first (a damaged file is set
  // aside, as write_file() does). Either way the file comes out as the writer writes
  // the changed map.
  RecordTopicsEdit edit(const RecordTopics& changes, const std::function<bool(const std::string&)>& keep) const;
  // The same edit, answering the entries of `names` (the records a rebuild reads).
  RecordTopicsEdit edit_of(const RecordTopics& changes, const std::vector<std::string>& names) const;
  // Sets (or, for an empty list, removes) one record's topics. Answers whether the
  // file was written: an equal list, or removing an absent key, writes nothing.
  Result<bool> update(const std::string& filename, const std::vector<std::string>& topics) const;
  // Gives every topic that `renames` takes the name `to`, in every record's list (the
  // lists keep their order and length), and writes the map when that changed it;
  // answers whether the file was written. `renames` is asked once for each distinct
  // topic. A file in the written form is edited in one pass over its text, each
  // renamed string written anew in its place. A missing, unreadable or damaged file
  // is left as it is.
  Result<bool> rename(const std::function<bool(const std::string&)>& renames, const std::string& to) const;

 private:
  std::filesystem::path root_;
};

// The file's text: the pretty JSON object, keys in byte order, written in one pass.
Result<std::string> record_topics_text(const RecordTopics& map);

// The search of named() over an open file, `window` bytes read at a time: the
// entries of these names, or none when the file is not in the written form as far as
// the search reads it (named() then reads it whole). The search checks the file's
// first and last bytes and every entry it reads (its form, UTF-8, the order along its
// path, the found entry's neighbours), but not the parts it does not read: a file
// damaged only there answers the entries found where the whole-map reader answers
// none.
std::optional<RecordTopics> search_record_topics(storage::ReadableFile& file, std::vector<std::string> names,
                                                 std::size_t window);

}  // namespace tesselog::topic_map
