// Rules on names that become files: the one safe-name check, and the one reading
// of a record file name's title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesselog::names {

// True when `name` can be one path component that stays in its folder: not empty,
// not "." or "..", and without NUL, "/", "\" or any byte of `also_forbidden`.
bool is_safe_file_name(std::string_view name, std::string_view also_forbidden = {});

// Record file names are "YYYY-MM-DD-{slug}.md"; these read the slug back.
inline constexpr std::size_t kDatePrefixBytes = 11;  // "YYYY-MM-DD-"

// The slug of a record file name: the bytes between its first 11 and its final
// ".md", when the name ends in ".md", is at least 15 bytes long and byte 11 starts
// a character. Absent otherwise; the caller then uses the record's own title.
std::optional<std::string> record_slug(std::string_view filename);

// The title a record's file name gives when the file has no title line: the name
// without a final ".md", when that is longer than 11 bytes and holds at least two
// "-" in its first 11, cut after byte 11 (on a character boundary). Empty otherwise.
std::string title_from_file_name(std::string_view filename);

}  // namespace tesselog::names
