// The six todo commands, each its use case (usecases/todos.h, the list's read in
// usecases/reads.h). Each answers the whole list as it leaves it, written as text
// straight from the list.
#include "commands/table.h"
#include "journal/todos.h"
#include "usecases/reads.h"
#include "usecases/todos.h"

namespace tesselog::commands {
namespace {

Json list_answer(const usecases::TodoList& todos) { return json::raw_json(journal::todos_compact_text(todos)); }

auto add_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("title"), a.optional<std::string>("content")};
}

auto update_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("id"), a.required<journal::TodoPatch>("patch")};
}

auto root_and_id(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("id")}; }

}  // namespace

std::vector<Command> todos_commands() {
  namespace u = usecases;
  return {
      entry<u::ListTodos>("list_todos", Mode::Async, {"root"}, root_only, list_answer),
      entry<u::AddTodo>("add_todo", Mode::Async, {"root", "title", "content"}, add_args, list_answer),
      entry<u::UpdateTodo>("update_todo", Mode::Async, {"root", "id", "patch"}, update_args, list_answer),
      entry<u::ToggleTodo>("toggle_todo", Mode::Async, {"root", "id"}, root_and_id, list_answer),
      entry<u::RemoveTodo>("remove_todo", Mode::Async, {"root", "id"}, root_and_id, list_answer),
      entry<u::ClearCompletedTodos>("clear_completed_todos", Mode::Async, {"root"}, root_only, list_answer),
  };
}

}  // namespace tesselog::commands
