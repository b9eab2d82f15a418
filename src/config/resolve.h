// The AI settings in force for a workspace: its own table, the global file's
// table when the workspace defers to it, or the defaults. Never fails.
#pragma once

#include <filesystem>

#include "config/config.h"

namespace tesselog::config {

// The workspace's [ai], or the global [ai] when the workspace's `useGlobal` is
// true. Any failure gives the defaults, never the workspace's values in place of
// the global ones. Creates a missing workspace file (not a missing global file).
AiSection resolve_ai_behavior(const std::filesystem::path& root);

// The same for [agent] and its flag `use_global`.
AgentSection resolve_agent_config(const std::filesystem::path& root);

}  // namespace tesselog::config
