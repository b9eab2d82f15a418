// The settings: the [agent] and [ai] tables of a workspace's configuration file or
// of the global one.
#pragma once

#include <string_view>

#include "config/settings.h"
#include "usecases/use_case.h"
#include "util/result.h"

namespace tesselog::usecases {

// The [agent] or [ai] table of the configuration file at `path`, as stored.
inline constexpr struct LoadAgentConfig : Reading {
  Result<config::AgentConfig> operator()(std::string_view path) const { return config::load_agent_config(path); }
} load_agent_config{};

inline constexpr struct LoadAiBehavior : Reading {
  Result<config::AiBehavior> operator()(std::string_view path) const { return config::load_ai_behavior(path); }
} load_ai_behavior{};

// Applies a patch to the workspace's [agent] table and answers the table as saved.
// The configuration layer holds the workspace's write lock and the file's lock
// around the read and the save (a read there may create the file as well).
inline constexpr struct StoreAgentConfig : Writing {
  Result<config::AgentConfig> operator()(std::string_view path, const config::AgentConfig& patch) const {
    return config::store_agent_config(path, patch);
  }
} store_agent_config{};

// The same for the [ai] table.
inline constexpr struct StoreAiBehavior : Writing {
  Result<config::AiBehavior> operator()(std::string_view path, const config::AiBehavior& patch) const {
    return config::store_ai_behavior(path, patch);
  }
} store_ai_behavior{};

// The same two tables of the global configuration file (the configuration layer
// holds that file's lock): settings of the program, in no workspace.
inline constexpr struct StoreGlobalAgentConfig : WritingSettings {
  Result<config::AgentConfig> operator()(const config::AgentConfig& patch) const {
    return config::store_global_agent_config(patch);
  }
} store_global_agent_config{};

// Reads the global [agent] or [ai] table; the configuration layer writes the
// global file with its defaults first when there is none.
inline constexpr struct LoadGlobalAgentConfig : CompletingSettings {
  Result<config::AgentConfig> operator()() const { return config::load_global_agent_config(); }
} load_global_agent_config{};

inline constexpr struct LoadGlobalAiBehavior : CompletingSettings {
  Result<config::AiBehavior> operator()() const { return config::load_global_ai_behavior(); }
} load_global_ai_behavior{};

inline constexpr struct StoreGlobalAiBehavior : WritingSettings {
  Result<config::AiBehavior> operator()(const config::AiBehavior& patch) const {
    return config::store_global_ai_behavior(patch);
  }
} store_global_ai_behavior{};

}  // namespace tesselog::usecases
