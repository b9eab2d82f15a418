// The lenient reader of record files. It never fails: a text without a time
// heading is simply no record.
//
// Reading rules: the time is the first line "## HH:MM" (blanks around it allowed);
// only the last non-blank line after it can be the meta line (ratings tokens and/or
// "→ goal"), and the content is every line between the heading and that line. A
// content line that merely starts with "→" or a rating token stays content.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "journal/record.h"

namespace tesselog::journal {

struct MetaLine {
  Ratings ratings;
  std::optional<std::string> goal;  // absent when there is no "→" or nothing after it
};

// The meta line a text line stands for, or absent when it does not qualify: one to
// five tokens "{label}{1..3}" separated by white space, optionally followed by "→"
// and the goal; or "→" and the goal alone.
std::optional<MetaLine> parse_meta_line(std::string_view line);

// The "HH:MM" of a time heading line ("##", a space, then DD:DD, blanks around).
std::optional<std::string> parse_time_heading(std::string_view line);

// The title a record file's name implies: without a final ".md", the text after the
// first 11 bytes when the name is longer than that and those bytes hold at least two
// "-" (so "2024-05-01-周报.md" gives "周报"); empty otherwise, also when byte 11 falls
// inside a character.
std::string title_from_filename(std::string_view filename);

// The stem of a record file name "YYYY-MM-DD-{stem}.md": the bytes between the first
// 11 and the final ".md" of a name of at least 15 bytes; absent otherwise or when
// byte 11 is inside a character.
std::optional<std::string> record_title_from_filename(std::string_view filename);

// The record a file text holds, with `date` and `filename` taken over unchanged and
// empty `topics`; absent without a time heading.
std::optional<Record> parse_record_markdown(std::string_view text, std::string_view date, std::string_view filename);

}  // namespace tesselog::journal
