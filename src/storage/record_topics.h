// `.system/record_topics.json`: the map from a record's file name to its topics.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tesselog::storage {

class ReadableFile;

using RecordTopics = std::map<std::string, std::vector<std::string>>;

// The map as stored; any fault (missing, unreadable, malformed) reads as empty.
RecordTopics read_record_topics(const std::filesystem::path& root);

// One record's topics as read_record_topics would answer them (empty when the map
// does not hold the name or cannot be read), without building the rest of the map.
std::vector<std::string> read_topics_of_record(const std::filesystem::path& root, const std::string& filename);

// The entries of these names, as read_record_topics would answer them. A file in
// the written form is searched, reading only the pages the search touches; any
// other, and any file of at most 64 KiB, is read whole. The search checks the file's first and last bytes and every
// entry it reads (its form, UTF-8, the order along its path, the found entry's
// neighbours), but not the parts it does not read: a file damaged only there
// answers the entries found where the whole-map reader answers none.
RecordTopics read_record_topics_named(const std::filesystem::path& root, const std::vector<std::string>& names);

// The search itself over an open file, `window` bytes read at a time: the entries
// of these names, or none when the file is not in the written form as far as the
// search reads it (read_record_topics_named then reads it whole).
std::optional<RecordTopics> search_record_topics(ReadableFile& file, std::vector<std::string> names,
                                                 std::size_t window);

// The entries of the names `keep` accepts (empty when the map cannot be read).
RecordTopics read_record_topics_of(const std::filesystem::path& root,
                                   const std::function<bool(const std::string&)>& keep);

// The map and whether the file was there but could not be read as a map.
struct RecordTopicsFile {
  RecordTopics map;
  bool damaged = false;
};
RecordTopicsFile read_record_topics_file(const std::filesystem::path& root);

// The file's text: the pretty JSON object, keys in byte order, written in one pass.
Result<std::string> record_topics_text(const RecordTopics& map);

// Writes the whole map. A file that exists but does not parse is first moved aside
// ("record_topics.json.bad-<unix secs>") so its entries can be recovered.
Status write_record_topics(const std::filesystem::path& root, const RecordTopics& map);
// The same for a map read by read_record_topics_file under the same write lock: the
// file is set aside only when that read found it damaged (it is not read again).
Status write_record_topics_file(const std::filesystem::path& root, const RecordTopicsFile& file);

// What `edit_record_topics` did.
struct RecordTopicsEdit {
  bool written = false;  // the file changed
  Status status;         // the write's failure, if any (the file then holds what it held)
  RecordTopics kept;     // the entries `keep` accepts, as the file now holds them
};

// Sets each name's list in `changes` (an empty list removes the name's entry) and
// writes the map when that changed it, in one pass over the file's text without
// holding the whole map; answers the entries `keep` accepts. A file that is missing,
// damaged, or not in the writer's key order takes the slower road through the whole
// map (a damaged file is set aside first, as `write_record_topics_file` does).
RecordTopicsEdit edit_record_topics(const std::filesystem::path& root, const RecordTopics& changes,
                                    const std::function<bool(const std::string&)>& keep);

// The same edit, answering the entries of `names` (the records a rebuild reads). A
// map larger than what is read whole and in the written form is edited where the
// search finds the changed names: the runs of entries between them are copied as
// they stand, unread, and only the changed entries written anew. What the search
// checks and cannot see is said at read_record_topics_named: damage in the parts it
// does not read is copied as it stands (the file is not set aside for it). Any other
// file takes edit_record_topics's road.
RecordTopicsEdit edit_record_topics_of(const std::filesystem::path& root, const RecordTopics& changes,
                                       const std::vector<std::string>& names);

// Whether the map already holds every change as `edit_record_topics` sets it (the
// same list stored for a name; no entry for a name whose list is empty), so that the
// edit would write nothing. The names are looked up as read_record_topics_named
// looks them up: a large file in the written form is searched, not read whole, and
// damage in the parts the search does not read goes unseen (the file is then left
// as it is, where the edit would have set it aside and written it anew).
bool record_topics_hold(const std::filesystem::path& root, const RecordTopics& changes);

// Gives every topic that `renames` takes the name `to`, in every record's list (the
// lists keep their order and length), and writes the map when that changed it;
// answers whether the file was written. A file in the written form is edited in one
// pass over its text, `renames` asked once for each distinct topic as stored, and
// comes out as writing the renamed map would write it; any other file takes the road
// through the whole map. A missing, unreadable or damaged file is left as it is.
Result<bool> rename_record_topics(const std::filesystem::path& root,
                                  const std::function<bool(const std::string&)>& renames, const std::string& to);

// Sets (or, for an empty list, removes) one record's topics. Answers whether the
// file was written: an equal list, or removing an absent key, writes nothing.
Result<bool> update_record_topics(const std::filesystem::path& root, const std::string& filename,
                                  const std::vector<std::string>& topics);

}  // namespace tesselog::storage
