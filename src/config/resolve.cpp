#include "config/resolve.h"

#include "config/config_files.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::config {
namespace {

// The workspace's configuration, from the folder the running command opened (the
// workspace in this thread's scope with that root), which a missing file is made
// in. The root's path is never opened again to make it: with no such workspace a
// file that is there is read, a missing one is not made and the resolver gives the
// defaults.
Result<WorkspaceConfig> load_opened_workspace_config(const std::filesystem::path& root) {
  if (auto ws = storage::workspace_in_scope(root)) return load_workspace_config(ws);
  auto read = read_config_file(storage::config_path(root));
  if (read || read.error().code != ErrorCode::NotFound) return read;
  log::get("tesselog_lib::config")
      ->warn("[config] {} is no workspace this command opened: its configuration is not made",
             text::path_to_text(root));
  return read;
}

// Both resolvers follow one procedure over a different table and flag;
// `from_workspace` tells which file the table came from.
template <class Section, class Pick, class Defers>
Section resolve(const std::filesystem::path& root, Pick pick, Defers defers, bool* from_workspace = nullptr) {
  auto own = read_config_file(storage::config_path(root));
  const bool own_table = !(own && defers(*own));
  if (from_workspace) *from_workspace = own_table;
  if (own_table) {
    auto loaded = load_opened_workspace_config(root);
    return loaded ? pick(*loaded) : Section{};
  }
  auto path = ensure_global_config_path();
  if (!path) return Section{};
  auto global = read_config_file(*path);
  return global ? pick(*global) : Section{};
}

AgentSection pick_agent(const WorkspaceConfig& c) { return c.agent; }
bool agent_defers(const WorkspaceConfig& c) { return c.agent.use_global; }
bool sets_nothing(const AgentSection& a) { return !a.model && !a.provider && !a.api_key && !a.api_base; }

}  // namespace

AiSection resolve_ai_behavior(const std::filesystem::path& root) {
  return resolve<AiSection>(
      root, [](const WorkspaceConfig& c) { return c.ai; }, [](const WorkspaceConfig& c) { return c.ai.use_global; });
}

AgentSection resolve_agent_config(const std::filesystem::path& root) {
  return resolve_agent_config_with_origin(root).agent;
}

ResolvedAgent resolve_agent_config_with_origin(const std::filesystem::path& root) {
  ResolvedAgent out;
  out.agent = resolve<AgentSection>(root, pick_agent, agent_defers, &out.from_workspace);
  // `resolve` has read the workspace's file (creating it when it was missing). A
  // table without settings of its own follows the global one; a file that cannot
  // be read keeps the defaults.
  if (out.from_workspace && sets_nothing(out.agent) && read_config_file(storage::config_path(root))) {
    out.agent = global_agent_config();
    out.from_workspace = false;
  }
  return out;
}

AgentSection global_agent_config() {
  auto global = read_config_file(global_config_path());
  return global ? global->agent : AgentSection{};
}

}  // namespace tesselog::config
