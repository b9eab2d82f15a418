// Record files on disk: where they live (`root/{year}/{MM}/{filename}`), how a new
// one is named, the date helpers, and writing, reading and deleting one file.
//
// A record file name from outside is a path component: it is refused when it holds
// NUL, "/" or "\", or is "." or "..", so it can never leave its month folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "journal/record.h"
#include "util/clock.h"
#include "util/result.h"

namespace tesselog::journal {

namespace fs = std::filesystem;

// "YYYY-MM-DD" read field by field (the lenient form of util/clock).
using Ymd = clock::Ymd;
using clock::parse_ymd;

// `root/{year zero-filled to 4, sign inside the width}/{month zero-filled to 2}`.
fs::path month_dir(const fs::path& root, std::int32_t year, std::uint32_t month);

// The first 10 bytes of a name ending in ".md" whose stem holds at least 10 bytes,
// when they pass `parse_ymd`.
std::optional<std::string> record_filename_date(std::string_view filename);

struct RecordFileName {
  std::string date;
  Ymd ymd;
};
std::optional<RecordFileName> parse_record_filename(std::string_view filename);

// True for a name that stays inside its folder: not empty, no NUL, "/" or "\", and
// not "." or "..".
bool is_safe_record_name(std::string_view filename);

// `name` when nothing of that name exists in `dir`; otherwise "{stem}-{n}.{ext}" for
// the first free n = 2, 3, … (a name without "." has the extension "md").
std::string unique_file_name(const fs::path& dir, std::string_view name);

// The stem of a new record's file name: the title without punctuation, control
// characters and white space, cut to 10 characters; empty when nothing is left.
std::string title_stem(std::string_view title);

// Writes a record's file and answers the record with `date` (today when blank) and
// `filename` (made from the date and the title when blank) filled in. Refuses, before
// touching the disk, a date `parse_ymd` rejects, one that is no calendar day
// ("非法日期: {date}"), a time that is not "HH:MM"
// (00–23, 00–59), a rating above 3, and a given file name that is not safe.
// The checks write_record_file makes before it touches the disk: the date (blank means
// today) is a calendar date, the time is "HH:MM", ratings are 0-3 and a given file
// name stays in its folder. The error is the write's own text.
Status check_record_fields(const Record& record);

Result<Record> write_record_file(const fs::path& root, const Record& record);

// Refuses a name `read_record_by_name` and `delete_record_file` cannot take, before
// anything is read or written: "非法日记文件名: {filename}".
Status check_record_name(std::string_view filename);

// The record of a file named "{YYYY-MM-DD}….md" in its month folder (topics empty).
Result<Record> read_record_by_name(const fs::path& root, std::string_view filename);

// Removes a record file named as for `read_record_by_name`; a missing file is an error.
Status delete_record_file(const fs::path& root, std::string_view filename);

}  // namespace tesselog::journal
