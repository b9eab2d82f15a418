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

namespace tesselog::stats {

struct FolderEntry {
  std::string raw;   // the name's bytes, for the path
  std::string name;  // as text; a name that is not UTF-8 has U+FFFD in its place
};

// The entries of a folder in listing order; an unreadable folder gives none.
std::vector<FolderEntry> list_folder(const std::filesystem::path& dir);

// The records of each date in turn.
std::vector<journal::Record> read_days_records(const std::filesystem::path& root, const std::vector<std::string>& dates);

}  // namespace tesselog::stats
