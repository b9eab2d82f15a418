// Goal files: `.system/goals/{name}.md`, one per goal, readable and editable by hand.
//
//   # {name}
//
//   > {progress}% | {updatedAt}
//   ## {section} {progress}%
//   - {date} {title} {rating tokens}
//
// The reader is lenient: it picks out progress lines (every one applies, the last
// wins), section headings and record lines inside a section, and ignores the rest.
// `_index.md` in the same folder is the goal index, never a goal.
//
// A goal name becomes a file name, so every function that touches a goal's file
// refuses, before any file access, a name that is blank, holds "/", "\", NUL or a
// control character, or is ".", ".." or "_index" ("非法目标名: {name}").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/record.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::goals {

namespace fs = std::filesystem;

struct GoalRecordLine {
  std::string date;      // as written, not validated
  std::string filename;  // always empty when read from a file
  std::string title;
  journal::Ratings ratings;
  bool operator==(const GoalRecordLine&) const = default;
};

struct GoalChild {
  std::string name;
  std::uint8_t progress = 0;
  std::vector<GoalRecordLine> records;
  bool operator==(const GoalChild&) const = default;
};

struct Goal {
  std::string name;  // the file name without ".md"
  std::uint8_t progress = 0;
  std::string updated_at;  // "—" in a new goal, "" when the file has no progress line
  std::vector<GoalChild> children;
  bool operator==(const Goal&) const = default;
};

// {name, progress, updatedAt, children: [{name, progress, records: [{date, filename,
// title, ratings}]}]}, keys in that order, compact, appended to `out`. The one
// writer of a goal's JSON: every answer holding a goal is made by it.
void append_goal_json(std::string& out, const Goal& g);
// At least the bytes append_goal_json writes for the goal when none of its text needs
// an escape: the room to take before writing it.
std::size_t goal_json_size(const Goal& g);
// What append_goal_json writes for the goal parse_goal_markdown reads in a goal
// file's text (UTF-8, as the store reads it), written straight from the text.
void append_goal_text_json(std::string& out, std::string_view name, std::string_view text);
// The same as a value (what append_goal_json writes, read back).
json::Json goal_to_json(const Goal& g);

// ---- paths and names (no disk access) ----
fs::path goals_dir(const fs::path& root);
// goals_dir/{name}.md, the name used as given; callers check it with check_goal_name.
fs::path goal_file_path(const fs::path& root, std::string_view name);
// Refuses a name that cannot safely be a goal file's name: "非法目标名: {name}".
Status check_goal_name(std::string_view name);
// The check of a name a goal is about to be given (created or renamed to): also
// refused when it holds characters that disguise it (text::is_name_disguising).
// Names already stored are read as they are.
Status check_new_goal_name(std::string_view name);
// The check of a goal named by a command that links something to it (a record's
// goal text, "name" or "name/section"; the goal a topic is linked to): refused with
// the rule and text of check_new_goal_name when the text as given holds a
// disguising character, whether or not a goal or section of a like name is stored.
// Reads nothing.
Status check_record_goal_names(const fs::path& root, std::string_view goal_text);

// ---- the file format ----
// "# {name}\n\n> 0% | —\n".
std::string new_goal_file_text(std::string_view name);
// Never fails: lines that fit no rule are ignored; unreadable numbers count as 0.
Goal parse_goal_markdown(std::string_view name, std::string_view text);
// The text, a "\n" unless it already ends in one (also when empty), the line, "\n".
std::string append_line(std::string_view text, std::string_view line);
// "- {date} {title} {non-zero rating tokens}"; the title is the stem of the record's
// file name when it has one, else its title, with line breaks made spaces.
std::string goal_record_line(const journal::Record& record);

// ---- files ----
// A goal file's text; "读取目标文件失败: {cause}" when it is missing or unreadable.
Result<std::string> read_goal_text(const fs::path& path);

// "读取目标文件失败: {io error}" when the file cannot be read.
Result<Goal> read_goal_file(const fs::path& root, std::string_view name);
// Goal file texts by path, as a change left them on disk.
using GoalTexts = std::map<fs::path, std::string>;

// How much of a goal file a reader needs.
enum class GoalDetail { Full, Headers };  // Headers: no record lines (sections have none)

// Never fails: lines that fit no rule are ignored; unreadable numbers count as 0.
Goal parse_goal_markdown(std::string_view name, std::string_view text, GoalDetail detail);

// Every goal of the workspace sorted by name (bytes); never fails, skips what it
// cannot read.
// `known` gives the texts of goal files already in hand (not read again).
std::vector<Goal> list_goal_files(const fs::path& root, GoalDetail detail = GoalDetail::Full,
                                  const GoalTexts* known = nullptr);
// The same one goal at a time, in that order, each goal read only when it is visited.
void for_each_goal_file(const fs::path& root, GoalDetail detail, const std::function<void(Goal&&)>& visit,
                        const GoalTexts* known = nullptr);
// The text of every goal file, with the goal's name, in that order (the text valid
// only during the call); files that cannot be read as text are passed over.
void for_each_goal_text(const fs::path& root, const std::function<void(const std::string&, std::string_view)>& visit,
                        const GoalTexts* known = nullptr);
// Writes the new-file template unless the file exists: "非法目标名: {name}" or
// "创建目标文件失败: {e}".
Status ensure_goal_file(const fs::path& root, std::string_view name);
// ensure_goal_file, then the goal as read back.
Result<Goal> create_goal_file(const fs::path& root, std::string_view name);
// Adds the record's line to its goal file: under the section named after the first
// "/" of its goal (before the next section heading), or at the end. A record
// without a goal, or whose goal has no file, changes nothing.
Status append_record_to_goal(const fs::path& root, const journal::Record& record);
// The same for many records, each file read and written once. A line the file held
// already (from an earlier run over the same records) stands for one record's line,
// so a run repeated adds no second copy.
Status append_records_to_goals(const fs::path& root, std::span<const journal::Record* const> records);

// The start every goal line of the record has, whatever its ratings:
// "- {date} {title}" as `goal_record_line` writes it.
std::string goal_record_key(const journal::Record& record);

// A record as it was before a save or delete changes it: as its file held it, or,
// when the file no longer reads as a record, only its name and the date of its name
// (then its goal is unknown).
struct EarlierRecord {
  journal::Record record;
  bool goal_known = true;
};

// Removes the record's own line: the first line of its key (see goal_record_key),
// at most one, from the goal its file named; from the first goal file holding such
// a line when that goal is unknown or has no file. A record that named no goal has
// no line. Only the file that loses the line is rewritten, every other byte kept.
// Answers whether a line went.
// With `texts`, the texts of the goal files it read are handed over (see GoalTexts).
Result<bool> remove_record_from_goals(const fs::path& root, const EarlierRecord& earlier,
                                      GoalTexts* texts = nullptr);

// Keeps exactly one line of the record, in its current goal: its own earlier line
// (see remove_record_from_goals) goes, then the record is appended to its goal.
// Each goal file is read and written at most once.
Status place_record_in_goal(const fs::path& root, const std::optional<EarlierRecord>& earlier,
                            const journal::Record& record, GoalTexts* texts = nullptr);

}  // namespace tesselog::goals
