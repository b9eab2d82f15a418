// `.system/record_topics.json`: the map from a record's file name to its topics.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/result.h"

namespace tesselog::storage {

using RecordTopics = std::map<std::string, std::vector<std::string>>;

// The map as stored; any fault (missing, unreadable, malformed) reads as empty.
RecordTopics read_record_topics(const std::filesystem::path& root);

// Writes the whole map. A file that exists but does not parse is first moved aside
// ("record_topics.json.bad-<unix secs>") so its entries can be recovered.
Status write_record_topics(const std::filesystem::path& root, const RecordTopics& map);

// Sets (or, for an empty list, removes) one record's topics. Answers whether the
// file was written: an equal list, or removing an absent key, writes nothing.
Result<bool> update_record_topics(const std::filesystem::path& root, const std::string& filename,
                                  const std::vector<std::string>& topics);

}  // namespace tesselog::storage
