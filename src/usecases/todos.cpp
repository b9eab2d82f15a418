// The todo use cases.
#include "usecases/todos.h"

#include <functional>

#include "storage/lock.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using journal::TodoFile;

// AddTodo and UpdateTodo share this text for a blank title.
constexpr std::string_view kEmptyTitle = "待办内容不能为空";

// Loads, changes and saves the list under the write lock; answers the saved list.
// `change` gets the one time stamp of the change.
Result<TodoList> change_todos(const Workspace& ws, const std::function<Status(TodoFile&, const std::string&)>& change) {
  // Loading and saving both go through `root`, while the lock is taken on `ws`.
  const fs::path& root = ws.root;
  auto guard = lock(ws);
  auto file = journal::load_todos(root);
  // A list that fails to load returns here, before `change` runs or anything is saved.
  if (!file) return fail(file.error());
  // The stamp is taken once, after the lock, so every field the change stamps gets the same time.
  const std::string now = journal::todo_timestamp(clock::now());
  // A failed change returns before the save, so the file stays as it was.
  if (auto changed = change(*file, now); !changed) return fail(changed.error());
  if (auto w = journal::save_todos(root, *file); !w) return fail(w.error());
  return std::move(file->todos);
}

}  // namespace

Result<TodoList> AddTodo::operator()(const Workspace& ws, const std::string& title_arg,
                                     const std::optional<std::string>& content) const {
  // The title is trimmed before the emptiness check, so "  " is refused and the stored title has
  // no outer blanks.
  const std::string title(text::trim(title_arg));
  if (title.empty()) return fail(ErrorCode::InvalidArgument, std::string(kEmptyTitle));
  return change_todos(ws, [&](TodoFile& file, const std::string& now) -> Status {
    const auto order = journal::next_todo_order(file.todos);
    if (!order) {
      return fail(storage::StorageError::corrupt(journal::todos_path(ws.root), "order 已达最大值，无法再添加待办"));
    }
    file.todos.push_back(
        {journal::new_todo_id(), title, false, now, now, std::nullopt, *order, journal::trim_to_option(content)});
    return {};
  });
}

Result<TodoList> UpdateTodo::operator()(const Workspace& ws, const std::string& id,
                                        const journal::TodoPatch& patch) const {
  if (patch.title && text::is_blank(*patch.title)) return fail(ErrorCode::InvalidArgument, std::string(kEmptyTitle));
  return change_todos(ws, [&](TodoFile& file, const std::string& now) -> Status {
    // This change always succeeds, so the list is saved again whatever apply_todo_patch did with
    // the id.
    journal::apply_todo_patch(file.todos, id, patch, now);
    return {};
  });
}

Result<TodoList> ToggleTodo::operator()(const Workspace& ws, const std::string& id) const {
  return change_todos(ws, [&](TodoFile& file, const std::string& now) -> Status {
    journal::toggle_todo_done(file.todos, id, now);
    return {};
  });
}

Result<TodoList> RemoveTodo::operator()(const Workspace& ws, const std::string& id) const {
  return change_todos(ws, [&](TodoFile& file, const std::string&) -> Status {
    journal::remove_todos_with_id(file.todos, id);
    return {};
  });
}

Result<TodoList> ClearCompletedTodos::operator()(const Workspace& ws) const {
  // This lambda captures nothing; it works only on the loaded file.
  return change_todos(ws, [](TodoFile& file, const std::string&) -> Status {
    journal::remove_completed_todos(file.todos);
    return {};
  });
}

}  // namespace tesselog::usecases
