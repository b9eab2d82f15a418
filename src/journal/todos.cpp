#include "journal/todos.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <limits>

#include "util/text.h"

namespace tesselog::journal {

json::Json todo_to_json_value(const Todo& t) {
  json::Json out = json::Json::object();
  out["id"] = t.id;
  out["title"] = t.title;
  out["done"] = t.done;
  out["createdAt"] = t.created_at;
  out["updatedAt"] = t.updated_at;
  out["completedAt"] = json::or_null(t.completed_at);
  out["order"] = t.order;
  out["content"] = json::or_null(t.content);
  return out;
}

json::Json todos_to_json_value(const std::vector<Todo>& todos) {
  json::Json out = json::Json::array();
  for (const auto& t : todos) out.push_back(todo_to_json_value(t));
  return out;
}

json::Json todo_file_to_json_value(const TodoFile& f) {
  json::Json out = json::Json::object();
  out["version"] = f.version;
  out["todos"] = todos_to_json_value(f.todos);
  return out;
}

fs::path todos_path(const fs::path& root) { return storage::system_dir(root) / "todos.json"; }

storage::StorageResult<TodoFile> load_todos(const fs::path& root) {
  const fs::path path = todos_path(root);
  // The one pass validates the bytes as UTF-8 itself. What it leaves to the strict
  // reader (a damaged or hand-made file) is read again as text, checked as every
  // text file is.
  auto bytes = storage::read_file_if_exists(path);
  // A read failure passes through unchanged.
  if (!bytes) return std::unexpected(bytes.error());
  // No file means an empty list at version 0.
  if (!*bytes) return TodoFile{};
  // The fast reader answers none for any text it leaves to the strict reader, including bytes that
  // are not UTF-8; only then is the file read again.
  if (auto fast = read_todo_file_fast(**bytes)) return std::move(*fast);
  auto text = storage::read_text_if_exists(path);
  if (!text) return std::unexpected(text.error());
  // The file may be gone by the second read; that case answers an empty list, like the first
  // check.
  if (!*text) return TodoFile{};
  auto file = json::decode_text<TodoFile>(**text);
  // The strict reader's message is kept after the parse prefix, and the error is tied to the
  // file's path.
  if (!file) return std::unexpected(storage::StorageError::corrupt(path, "JSON 解析失败: " + file.error().message));
  return std::move(*file);
}

storage::StorageResult<void> save_todos(const fs::path& root, const TodoFile& file) {
  auto text = json::dump_pretty(todo_file_to_json_value(file));
  // A failed dump becomes a serialise error, and nothing is written.
  if (!text) return std::unexpected(storage::StorageError::serialize(text.error().text()));
  return storage::write_file_atomic(todos_path(root), *text);
}

std::optional<std::string> trim_to_option(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  // text::trim decides what counts as white space; the tests show U+3000 and U+00A0 trimmed.
  const std::string_view trimmed = text::trim(*s);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string new_todo_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters of text plus the terminating NUL that uuid_unparse_lower writes.
  char out[37];
  uuid_unparse_lower(raw, out);
  return out;
}

std::string todo_timestamp(clock::TimePoint t) { return clock::rfc3339_local(t); }

std::optional<std::int64_t> next_todo_order(const std::vector<Todo>& todos) {
  if (todos.empty()) return 0;
  const std::int64_t max = std::ranges::max(todos, {}, &Todo::order).order;
  // A hand-edited maximum must not overflow into undefined behaviour.
  if (max == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return max + 1;
}

namespace {
// Only the first match is found; repeated ids are left as they are.
Todo* find_first(std::vector<Todo>& todos, std::string_view id) {
  auto it = std::ranges::find(todos, id, &Todo::id);
  return it == todos.end() ? nullptr : &*it;
}
}  // namespace

bool apply_todo_patch(std::vector<Todo>& todos, std::string_view id, const TodoPatch& patch, const std::string& now) {
  Todo* t = find_first(todos, id);
  if (!t) return false;
  // A given title replaces the old one, trimmed.
  if (patch.title) t->title = std::string(text::trim(*patch.title));
  // The note goes through trim_to_option, so a blank note clears it instead of storing spaces.
  if (patch.content) t->content = trim_to_option(patch.content);
  t->updated_at = now;
  return true;
}

bool toggle_todo_done(std::vector<Todo>& todos, std::string_view id, const std::string& now) {
  Todo* t = find_first(todos, id);
  if (!t) return false;
  t->done = !t->done;
  // completedAt follows done: set to now on completion, cleared when undone.
  t->completed_at = t->done ? std::optional<std::string>(now) : std::nullopt;
  t->updated_at = now;
  return true;
}

void remove_todos_with_id(std::vector<Todo>& todos, std::string_view id) {
  // erase_if removes every match and keeps the rest in their order.
  std::erase_if(todos, [&](const Todo& t) { return t.id == id; });
}

void remove_completed_todos(std::vector<Todo>& todos) {
  std::erase_if(todos, [](const Todo& t) { return t.done; });
}

}  // namespace tesselog::journal

namespace tesselog::json {

journal::Todo Codec<journal::Todo>::read(const Value& v) {
  Fields f(v, "Todo", {"id", "title", "done", "createdAt", "updatedAt", "completedAt", "order", "content"});
  journal::Todo t;
  t.id = f.req<std::string>("id");
  t.title = f.req<std::string>("title");
  t.done = f.req<bool>("done");
  t.created_at = f.req<std::string>("createdAt");
  t.updated_at = f.req<std::string>("updatedAt");
  t.completed_at = f.opt<std::string>("completedAt");
  t.order = f.req<std::int64_t>("order");
  t.content = f.opt<std::string>("content");
  return t;
}

journal::TodoFile Codec<journal::TodoFile>::read(const Value& v) {
  Fields f(v, "TodoFile", {"version", "todos"});
  journal::TodoFile file;
  file.version = f.get_or<std::uint32_t>("version", 0);
  file.todos = f.get_or<std::vector<journal::Todo>>("todos", {});
  return file;
}

journal::TodoPatch Codec<journal::TodoPatch>::read(const Value& v) {
  Fields f(v, "TodoPatch", {"title", "content"});
  // Each field is absent when its key is absent or null.
  return {f.opt<std::string>("title"), f.opt<std::string>("content")};
}

}  // namespace tesselog::json
