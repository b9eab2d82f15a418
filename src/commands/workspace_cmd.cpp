// Opening workspaces and the recent-workspace list.
#include "commands/table.h"
#include "storage/store.h"
#include "usecases/workspace_meta.h"
#include "util/text.h"
#include "workspace/meta.h"
#include "workspace/recent.h"

namespace tesselog::commands {
namespace {

// Builds a JSON array in list order; an empty list gives an empty array rather than null.
Json entries_json(const std::vector<workspace::RecentWorkspace>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(workspace::to_json(e));
  return out;
}

// Resolves the path as a workspace, then reads its meta; a failure at either step comes back as
// that step's error.
Result<workspace::WorkspaceMeta> meta_of(const std::string& path) {
  auto ws = usecases::open_workspace(path);
  if (!ws) return fail(ws.error());
  return usecases::read_workspace_meta(*ws);
}

// The meta is read first, so a path that cannot be opened fails before the recent list is touched.
// The reply is the meta whether or not the list was saved.
Result<Json> open_workspace(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  auto meta = meta_of(path);
  if (!meta) return fail(meta.error());
  // The recent list is a convenience: a failure to update it never fails the open.
  (void)usecases::update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    // The entry is built from the meta just read, including its opened_at, and push_front puts it
    // at the head of the list.
    workspace::push_front(list, {meta->root, meta->name, meta->config_path, meta->opened_at});
  });
  return workspace::to_json(*meta);
}

// This is open_workspace without any change to the recent list.
Result<Json> read_workspace_meta(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  auto meta = meta_of(path);
  if (!meta) return fail(meta.error());
  return workspace::to_json(*meta);
}

// It takes no arguments and has no failure path: whatever load_recent_workspaces returns becomes
// the reply.
Result<Json> read_recent_workspaces(const Args&, Context&) { return entries_json(workspace::load_recent_workspaces()); }

// Unlike open_workspace, the name comes from the caller and the time is now. The root is resolved
// and rendered back to text, and a failure to save the list fails the call.
Result<Json> update_recent_workspace(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  const auto name = a.required<std::string>("name");
  auto root = usecases::open_workspace(path);
  if (!root) return fail(root.error());
  auto saved = usecases::update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    workspace::push_front(list, {text::path_to_text(*root), name, text::path_to_text(storage::config_path(*root)),
                                 storage::now_secs_string()});
  });
  if (!saved) return fail(saved.error());
  // Success answers a default-constructed Json value.
  return Json();
}

Result<Json> remove_recent_workspace(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  // Exact text match: the path is neither resolved nor normalised. The file is
  // rewritten even when nothing matched, which also drops vanished folders.
  auto saved = usecases::update_recent_workspaces([&](std::vector<workspace::RecentWorkspace>& list) {
    std::erase_if(list, [&](const workspace::RecentWorkspace& e) { return e.root == path; });
  });
  if (!saved) return fail(saved.error());
  return Json();
}

Result<Json> clear_recent_workspaces(const Args&, Context&) {
  // The clear alone passes workspace::kClearRecentError to the update as a second argument; the
  // other list updates leave it out.
  auto cleared = usecases::update_recent_workspaces([](std::vector<workspace::RecentWorkspace>& list) { list.clear(); },
                                                     workspace::kClearRecentError);
  if (!cleared) return fail(cleared.error());
  return Json();
}

}  // namespace

std::vector<Command> workspace_commands() {
  // open_workspace names both use cases it calls, the meta read and the list update, while
  // read_recent_workspaces names none.
  return {
      {"open_workspace", Mode::Async, {"path"}, open_workspace,
       usecases::read_workspace_meta, usecases::update_recent_workspaces},
      {"read_workspace_meta", Mode::Async, {"path"}, read_workspace_meta, usecases::read_workspace_meta},
      {"read_recent_workspaces", Mode::Async, {}, read_recent_workspaces},
      {"update_recent_workspace", Mode::Async, {"path", "name"}, update_recent_workspace,
       usecases::update_recent_workspaces},
      {"remove_recent_workspace", Mode::Async, {"path"}, remove_recent_workspace, usecases::update_recent_workspaces},
      {"clear_recent_workspaces", Mode::Async, {}, clear_recent_workspaces, usecases::update_recent_workspaces},
  };
}

}  // namespace tesselog::commands
