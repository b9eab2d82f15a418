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
Result<TodoList> add_todo(const Workspace& ws, const std::string& title, const std::optional<std::string>& content);
Result<TodoList> update_todo(const Workspace& ws, const std::string& id, const journal::TodoPatch& patch);
Result<TodoList> toggle_todo(const Workspace& ws, const std::string& id);
Result<TodoList> remove_todo(const Workspace& ws, const std::string& id);
Result<TodoList> clear_completed_todos(const Workspace& ws);

}  // namespace tesselog::usecases
