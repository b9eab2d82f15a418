// The six todo commands. Each answers the whole list as it leaves it. The five that
// change the list resolve the root, check their arguments, then load, change and
// always save under the workspace's write lock; an unreadable list is never
// overwritten.
#include <functional>

#include "commands/table.h"
#include "journal/todos.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;
using journal::TodoFile;

constexpr std::string_view kEmptyTitle = "待办内容不能为空";

// Loads, changes and saves the list under the write lock; answers the saved list.
// `change` gets the one time stamp of the command.
Result<Json> change_todos(const fs::path& root, const std::function<Status(TodoFile&, const std::string&)>& change) {
  std::vector<journal::Todo> saved;
  {
    auto guard = storage::lock_workspace(root);
    auto file = journal::load_todos(root);
    if (!file) return fail(file.error().text());
    const std::string now = journal::todo_timestamp(clock::now());
    if (auto changed = change(*file, now); !changed) return fail(changed.error());
    if (auto w = journal::save_todos(root, *file); !w) return fail(w.error().text());
    saved = std::move(file->todos);
  }
  return journal::todos_to_json_value(saved);
}

Result<Json> list_todos(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto file = journal::load_todos(*root);
  if (!file) return fail(file.error().text());
  return journal::todos_to_json_value(file->todos);
}

Result<Json> add_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto title_arg = a.required<std::string>("title");
  const auto content = a.optional<std::string>("content");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  const std::string title(text::trim(title_arg));
  if (title.empty()) return fail(std::string(kEmptyTitle));
  return change_todos(*root, [&](TodoFile& file, const std::string& now) -> Status {
    const auto order = journal::next_todo_order(file.todos);
    if (!order) {
      return fail(
          storage::StorageError::corrupt(journal::todos_path(*root), "order 已达最大值，无法再添加待办").text());
    }
    file.todos.push_back(
        {journal::new_todo_id(), title, false, now, now, std::nullopt, *order, journal::trim_to_option(content)});
    return {};
  });
}

Result<Json> update_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  const auto patch = a.required<journal::TodoPatch>("patch");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  if (patch.title && text::is_blank(*patch.title)) return fail(std::string(kEmptyTitle));
  return change_todos(*root, [&](TodoFile& file, const std::string& now) -> Status {
    journal::apply_todo_patch(file.todos, id, patch, now);
    return {};
  });
}

Result<Json> toggle_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return change_todos(*root, [&](TodoFile& file, const std::string& now) -> Status {
    journal::toggle_todo_done(file.todos, id, now);
    return {};
  });
}

Result<Json> remove_todo(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("id");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return change_todos(*root, [&](TodoFile& file, const std::string&) -> Status {
    journal::remove_todos_with_id(file.todos, id);
    return {};
  });
}

Result<Json> clear_completed_todos(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return change_todos(*root, [](TodoFile& file, const std::string&) -> Status {
    journal::remove_completed_todos(file.todos);
    return {};
  });
}

}  // namespace

std::vector<Command> todos_commands() {
  return {
      {"list_todos", Mode::Async, list_todos, Writes::No},
      {"add_todo", Mode::Async, add_todo, Writes::Workspace},
      {"update_todo", Mode::Async, update_todo, Writes::Workspace},
      {"toggle_todo", Mode::Async, toggle_todo, Writes::Workspace},
      {"remove_todo", Mode::Async, remove_todo, Writes::Workspace},
      {"clear_completed_todos", Mode::Async, clear_completed_todos, Writes::Workspace},
  };
}

}  // namespace tesselog::commands
