// The settings commands: the [agent] and [ai] tables of a workspace's or the
// global configuration file, each its settings use case (usecases/settings.h).
// Replies carry the API key for the settings page; nothing here logs an argument or
// a reply.
#include "commands/table.h"
#include "config/settings.h"
#include "usecases/settings.h"

namespace tesselog::commands {
namespace {

auto path_only(const Args& a) { return std::tuple{a.required<std::string>("path")}; }

template <class Patch>
auto path_and_patch(const Args& a) {
  return std::tuple{a.required<std::string>("path"), a.required<Patch>("patch")};
}

template <class Patch>
auto patch_only(const Args& a) {
  return std::tuple{a.required<Patch>("patch")};
}

Json agent_answer(const config::AgentConfig& c) { return config::agent_config_json(c); }
Json behavior_answer(const config::AiBehavior& b) { return config::ai_behavior_json(b); }

}  // namespace

std::vector<Command> settings_commands() {
  namespace u = usecases;
  using config::AgentConfig;
  using config::AiBehavior;
  return {
      entry<u::LoadAgentConfig>("read_agent_config", Mode::Async, {"path"}, path_only, agent_answer),
      entry<u::StoreAgentConfig>("write_agent_config", Mode::Async, {"path", "patch"}, path_and_patch<AgentConfig>,
                                 agent_answer),
      entry<u::LoadGlobalAgentConfig>("read_global_agent_config", Mode::Async, {}, no_args, agent_answer),
      entry<u::StoreGlobalAgentConfig>("write_global_agent_config", Mode::Async, {"patch"}, patch_only<AgentConfig>,
                                       agent_answer),
      entry<u::LoadAiBehavior>("read_ai_behavior", Mode::Async, {"path"}, path_only, behavior_answer),
      entry<u::StoreAiBehavior>("write_ai_behavior", Mode::Async, {"path", "patch"}, path_and_patch<AiBehavior>,
                                behavior_answer),
      entry<u::LoadGlobalAiBehavior>("read_global_ai_behavior", Mode::Async, {}, no_args, behavior_answer),
      entry<u::StoreGlobalAiBehavior>("write_global_ai_behavior", Mode::Async, {"patch"}, patch_only<AiBehavior>,
                                      behavior_answer),
  };
}

}  // namespace tesselog::commands
