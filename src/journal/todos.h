// The todo list of a workspace: `.system/todos.json`, its reader and writer, and the
// in-memory changes the todo commands make.
//
// The file is read strictly: a key given twice, a missing required key, a value of
// the wrong kind (`order` 2.0 included) or trailing text makes the whole file
// unreadable, so no command ever overwrites a list it could not read whole. Unknown
// keys are read without complaint and dropped at the next write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::journal {

namespace fs = std::filesystem;

struct Todo {
  std::string id;  // a lower-case v4 UUID
  std::string title;
  bool done = false;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> completed_at;  // set while done
  std::int64_t order = 0;                   // largest + 1 on add; never renumbered
  std::optional<std::string> content;

  bool operator==(const Todo&) const = default;
};

struct TodoFile {
  std::uint32_t version = 0;  // kept as read; a missing file counts as 0
  std::vector<Todo> todos;
};

// What `update_todo` changes; an absent (or null) key leaves the field alone.
struct TodoPatch {
  std::optional<std::string> title;
  std::optional<std::string> content;
};

json::Json todo_to_json_value(const Todo& t);
json::Json todos_to_json_value(const std::vector<Todo>& todos);
json::Json todo_file_to_json_value(const TodoFile& f);

fs::path todos_path(const fs::path& root);

// The list as stored; an empty list at version 0 when there is no file. A file that
// does not parse is `Corrupt` with the cause "JSON 解析失败: {reader message}".
storage::StorageResult<TodoFile> load_todos(const fs::path& root);

// The list of a todos.json text: exactly what `json::decode_text<TodoFile>` answers,
// the same list or the same error. A valid file is validated whole and decoded in
// one pass; any other text goes through the strict reader, which gives the message.
Result<TodoFile> read_todo_file_text(const std::string& text);
// Its one pass alone: the list, or none when the text is left to the strict reader
// (so also for bytes that are not UTF-8).
std::optional<TodoFile> read_todo_file_fast(const std::string& text);

// The list as a command answers it: byte for byte `json::dump_compact` of
// `todos_to_json_value`, written without the tree.
std::string todos_compact_text(const std::vector<Todo>& todos);

// Writes the whole list, pretty-printed, atomically (creating `.system` if needed).
storage::StorageResult<void> save_todos(const fs::path& root, const TodoFile& file);

// The text trimmed of white space, or absent when absent or blank.
std::optional<std::string> trim_to_option(const std::optional<std::string>& text);

// A new random version-4 UUID, lower-case, 36 characters.
std::string new_todo_id();

// The local time in RFC 3339 with its offset ("+00:00", never "Z").
std::string todo_timestamp(clock::TimePoint t);

// ---- changes in memory ----

// The order of a new todo: the largest order plus 1, or 0 for an empty list;
// absent when the largest order is already the largest value an order can hold.
std::optional<std::int64_t> next_todo_order(const std::vector<Todo>& todos);

// Sets the title (trimmed) and, when given, the note of the first todo with `id`,
// and stamps it. Answers whether a todo was found.
bool apply_todo_patch(std::vector<Todo>& todos, std::string_view id, const TodoPatch& patch, const std::string& now);

// Flips `done` of the first todo with `id` and stamps it. Answers whether one was found.
bool toggle_todo_done(std::vector<Todo>& todos, std::string_view id, const std::string& now);

// Removes every todo with `id`; the others keep their order.
void remove_todos_with_id(std::vector<Todo>& todos, std::string_view id);

// Removes every done todo; the others keep their order.
void remove_completed_todos(std::vector<Todo>& todos);

}  // namespace tesselog::journal

namespace tesselog::json {
template <>
struct Codec<journal::Todo> {
  static journal::Todo read(const Value& v);
};
template <>
struct Codec<journal::TodoFile> {
  static journal::TodoFile read(const Value& v);
};
template <>
struct Codec<journal::TodoPatch> {
  static journal::TodoPatch read(const Value& v);
};
}  // namespace tesselog::json
