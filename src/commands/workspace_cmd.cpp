// Opening workspaces and the recent-workspace list, each its use case
// (usecases/workspace_meta.h).
#include "commands/table.h"
#include "usecases/workspace_meta.h"
#include "workspace/meta.h"
#include "workspace/recent.h"

namespace tesselog::commands {
namespace {

Json entries_answer(const std::vector<workspace::RecentWorkspace>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(workspace::to_json(e));
  return out;
}

Json meta_answer(const workspace::WorkspaceMeta& meta) { return workspace::to_json(meta); }

auto workspace_path(const Args& a) { return std::tuple{workspace_arg(a, "path")}; }

auto workspace_path_and_name(const Args& a) {
  return std::tuple{workspace_arg(a, "path"), a.required<std::string>("name")};
}

// The path as given: it names a list entry, not a workspace to open.
auto path_text(const Args& a) { return std::tuple{a.required<std::string>("path")}; }

}  // namespace

std::vector<Command> workspace_commands() {
  namespace u = usecases;
  return {
      entry<u::OpenWorkspaceFolder>("open_workspace", Mode::Async, {"path"}, workspace_path, meta_answer),
      entry<u::ReadWorkspaceMeta>("read_workspace_meta", Mode::Async, {"path"}, workspace_path, meta_answer),
      entry<u::ListRecentWorkspaces>("read_recent_workspaces", Mode::Async, {}, no_args, entries_answer),
      entry<u::RememberWorkspace>("update_recent_workspace", Mode::Async, {"path", "name"}, workspace_path_and_name,
                                  null_answer),
      entry<u::ForgetRecentWorkspace>("remove_recent_workspace", Mode::Async, {"path"}, path_text, null_answer),
      entry<u::ClearRecentWorkspaces>("clear_recent_workspaces", Mode::Async, {}, no_args, null_answer),
  };
}

}  // namespace tesselog::commands
