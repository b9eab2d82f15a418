// Todo use cases: each loads the list, changes it and saves it under the workspace
// write lock, and answers the list as saved. An unreadable list is never overwritten.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal/todos.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

using TodoList = std::vector<journal::Todo>;

// A new open todo at the end (its title trimmed, never empty).
inline constexpr struct AddTodo : Writing {
  Result<TodoList> operator()(const Workspace& ws, const std::string& title,
                              const std::optional<std::string>& content) const;
} add_todo{};
inline constexpr struct UpdateTodo : Writing {
  Result<TodoList> operator()(const Workspace& ws, const std::string& id, const journal::TodoPatch& patch) const;
} update_todo{};
inline constexpr struct ToggleTodo : Writing {
  Result<TodoList> operator()(const Workspace& ws, const std::string& id) const;
} toggle_todo{};
inline constexpr struct RemoveTodo : Writing {
  Result<TodoList> operator()(const Workspace& ws, const std::string& id) const;
} remove_todo{};
inline constexpr struct ClearCompletedTodos : Writing {
  Result<TodoList> operator()(const Workspace& ws) const;
} clear_completed_todos{};

}  // namespace tesselog::usecases
