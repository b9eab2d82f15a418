// The records of many days at once, read as the journal reads one day (the files
// "{date}-*.md" of the date's month folder, each parsed whole, a day's records in
// time order with equal times in folder order, unreadable files and invalid dates
// passed over), but listing each month folder only once: a month's statistic
// would otherwise list its folder once for every day.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "journal/record.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::stats {

// Gives each record the topics stored for its file name in `.system/record_topics.json`
// (a record file holds none of its own); a record the map does not list has none.
void attach_stored_topics(std::vector<journal::Record>& records, const topic_map::RecordTopics& stored);

// The entries of `.system/record_topics.json` for these records' file names: a
// statistic needs only its period's entries of the map, which are searched for
// rather than read with the whole map (see topic_map::RecordTopicMap::named).
topic_map::RecordTopics stored_topics_of(const std::filesystem::path& root,
                                       const std::vector<const journal::Record*>& records);

// Gives each record its stored topics: from `stored` when the caller holds the whole
// map, else the entries of these records' names read from the file.
void attach_topics(const std::filesystem::path& root, std::vector<journal::Record>& records,
                   const topic_map::RecordTopics* stored);

// The records of each date in turn, each with its stored topics (`stored` as for
// attach_topics).
std::vector<journal::Record> read_days_records(const std::filesystem::path& root, const std::vector<std::string>& dates,
                                               const topic_map::RecordTopics* stored);

}  // namespace tesselog::stats
