// The AI settings in force for a workspace: its own table, the global file's
// table when the workspace defers to it, or the defaults. Never fails.
#pragma once

#include <filesystem>

#include "config/config.h"

namespace tesselog::config {

// The workspace's [ai], or the global [ai] when the workspace's `useGlobal` is
// true. Any failure gives the defaults, never the workspace's values in place of
// the global ones. Creates a missing workspace file (not a missing global file) in
// the folder the running command opened; with no workspace of that root in this
// thread's scope, none is made.
AiSection resolve_ai_behavior(const std::filesystem::path& root);

// The same for [agent] and its flag `use_global`; besides, a workspace whose
// [agent] table sets nothing of its own (no model, provider, key or address, as
// in every new workspace) follows the global [agent] table, read without
// creating anything, so that a model set up globally reaches it.
AgentSection resolve_agent_config(const std::filesystem::path& root);

// `resolve_agent_config`, and whether the table is the workspace's own (a
// workspace someone else may have made) rather than the global file's.
struct ResolvedAgent {
  AgentSection agent;
  bool from_workspace = false;
};
ResolvedAgent resolve_agent_config_with_origin(const std::filesystem::path& root);

// The global file's [agent] table; the defaults when the file is missing or
// unreadable. Creates nothing.
AgentSection global_agent_config();

}  // namespace tesselog::config
