// The settings: the [agent] and [ai] tables of a workspace's configuration file or
// of the global one.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "config/settings.h"
#include "storage/disk.h"
#include "usecases/use_case.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// The settings commands name their workspace by `path`: the use case opens it
// there, as a command opens its workspace at its start (usecases::open_workspace,
// on the disk that path is reached through), and the configuration layer reads and
// writes the folder opened then. The debug bridge passes the workspace it opened.
template <class Step>
auto with_opened_path(std::string_view path, Step step) -> decltype(step(std::declval<const Workspace&>())) {
  auto ws = open_workspace(path, storage::disk_at(std::filesystem::path(path)));
  if (!ws) return fail(ws.error());
  return step(*ws);
}

// The [agent] or [ai] table of the workspace's configuration file, as stored.
inline constexpr struct LoadAgentConfig : Reading {
  Result<config::AgentConfig> operator()(const Workspace& ws) const { return config::load_agent_config(ws.opened()); }
  Result<config::AgentConfig> operator()(std::string_view path) const { return with_opened_path(path, *this); }
} load_agent_config{};

inline constexpr struct LoadAiBehavior : Reading {
  Result<config::AiBehavior> operator()(const Workspace& ws) const { return config::load_ai_behavior(ws.opened()); }
  Result<config::AiBehavior> operator()(std::string_view path) const { return with_opened_path(path, *this); }
} load_ai_behavior{};

// Applies a patch to the workspace's [agent] table and answers the table as saved.
// The configuration layer holds the workspace's write lock and the file's lock
// around the read and the save (a read there may create the file as well).
inline constexpr struct StoreAgentConfig : Writing {
  Result<config::AgentConfig> operator()(const Workspace& ws, const config::AgentConfig& patch) const {
    return config::store_agent_config(ws.opened(), patch);
  }
  Result<config::AgentConfig> operator()(std::string_view path, const config::AgentConfig& patch) const {
    return with_opened_path(path, [&](const Workspace& ws) { return (*this)(ws, patch); });
  }
} store_agent_config{};

// The same for the [ai] table.
inline constexpr struct StoreAiBehavior : Writing {
  Result<config::AiBehavior> operator()(const Workspace& ws, const config::AiBehavior& patch) const {
    return config::store_ai_behavior(ws.opened(), patch);
  }
  Result<config::AiBehavior> operator()(std::string_view path, const config::AiBehavior& patch) const {
    return with_opened_path(path, [&](const Workspace& ws) { return (*this)(ws, patch); });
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
