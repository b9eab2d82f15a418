// The six todo commands. Each answers the whole list as it leaves it, written as
// text straight from the list; the five that change the list call the todo use
// cases (usecases/todos.h).
#include "commands/table.h"
#include "journal/todos.h"
#include "storage/store.h"
#include "usecases/todos.h"

namespace tesselog::commands {
namespace {

// Turns a use case's outcome into the reply: its error becomes the call's failure; otherwise the
// resulting list is rendered as compact text and wrapped with json::raw_json.
Result<Json> list_or_fail(const Result<usecases::TodoList>& todos) {
  if (!todos) return fail(todos.error());
  return json::raw_json(journal::todos_compact_text(*todos));
}

Result<Json> list_todos(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  auto file = journal::load_todos(*root);
  if (!file) return fail(file.error());
  return json::raw_json(journal::todos_compact_text(file->todos));
}

Result<Json> add_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto title = a.required<std::string>("title");
  // The content may be absent, and it is passed to the use case as the optional it was read as.
  const auto content = a.optional<std::string>("content");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return list_or_fail(usecases::add_todo(*ws, title, content));
}

Result<Json> update_todo(const Args& a, Context&) {
  // The root is resolved by open_workspace before any use case runs, so a bad root fails before
  // the list is touched.
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  const auto patch = a.required<journal::TodoPatch>("patch");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return list_or_fail(usecases::update_todo(*ws, id, patch));
}

Result<Json> toggle_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return list_or_fail(usecases::toggle_todo(*ws, id));
}

Result<Json> remove_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return list_or_fail(usecases::remove_todo(*ws, id));
}

Result<Json> clear_completed_todos(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return list_or_fail(usecases::clear_completed_todos(*ws));
}

}  // namespace

// Every entry gives the name, mode, argument names and handler. The five that change the list also
// carry the use case they call as a fifth element, which list_todos has none of.
std::vector<Command> todos_commands() {
  return {
      {"list_todos", Mode::Async, {"root"}, list_todos},
      {"add_todo", Mode::Async, {"root", "title", "content"}, add_todo, usecases::add_todo},
      {"update_todo", Mode::Async, {"root", "id", "patch"}, update_todo, usecases::update_todo},
      {"toggle_todo", Mode::Async, {"root", "id"}, toggle_todo, usecases::toggle_todo},
      {"remove_todo", Mode::Async, {"root", "id"}, remove_todo, usecases::remove_todo},
      {"clear_completed_todos", Mode::Async, {"root"}, clear_completed_todos, usecases::clear_completed_todos},
  };
}

}  // namespace tesselog::commands
