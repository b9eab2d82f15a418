#include "config/resolve.h"

#include "config/config_files.h"
#include "storage/store.h"

namespace tesselog::config {
namespace {

// Both resolvers follow one procedure over a different table and flag.
template <class Section, class Pick, class Defers>
Section resolve(const std::filesystem::path& root, Pick pick, Defers defers) {
  auto own = read_config_file(storage::config_path(root));
  if (!(own && defers(*own))) {
    auto loaded = load_workspace_config(root);
    return loaded ? pick(*loaded) : Section{};
  }
  auto path = ensure_global_config_path();
  if (!path) return Section{};
  auto global = read_config_file(*path);
  return global ? pick(*global) : Section{};
}

}  // namespace

AiSection resolve_ai_behavior(const std::filesystem::path& root) {
  return resolve<AiSection>(
      root, [](const WorkspaceConfig& c) { return c.ai; }, [](const WorkspaceConfig& c) { return c.ai.use_global; });
}

AgentSection resolve_agent_config(const std::filesystem::path& root) {
  return resolve<AgentSection>(
      root, [](const WorkspaceConfig& c) { return c.agent; },
      [](const WorkspaceConfig& c) { return c.agent.use_global; });
}

}  // namespace tesselog::config
