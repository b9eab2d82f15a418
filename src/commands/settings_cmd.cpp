// The settings commands: the [agent] and [ai] tables of a workspace's or the
// global configuration file. Replies carry the API key for the settings page;
// nothing here logs an argument or a reply.
#include "commands/table.h"
#include "config/settings.h"
#include "usecases/settings.h"

namespace tesselog::commands {
namespace {

template <class T, class ToJson>
Result<Json> reply(const Result<T>& r, ToJson to_json) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

Result<Json> read_agent_config(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  return reply(config::load_agent_config(path), config::agent_config_json);
}

Result<Json> write_agent_config(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  const auto patch = a.required<config::AgentConfig>("patch");
  return reply(usecases::store_agent_config(path, patch), config::agent_config_json);
}

Result<Json> read_global_agent_config(const Args&, Context&) {
  return reply(config::load_global_agent_config(), config::agent_config_json);
}

Result<Json> write_global_agent_config(const Args& a, Context&) {
  const auto patch = a.required<config::AgentConfig>("patch");
  return reply(config::store_global_agent_config(patch), config::agent_config_json);
}

Result<Json> read_ai_behavior(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  return reply(config::load_ai_behavior(path), config::ai_behavior_json);
}

Result<Json> write_ai_behavior(const Args& a, Context&) {
  const auto path = a.required<std::string>("path");
  const auto patch = a.required<config::AiBehavior>("patch");
  return reply(usecases::store_ai_behavior(path, patch), config::ai_behavior_json);
}

Result<Json> read_global_ai_behavior(const Args&, Context&) {
  return reply(config::load_global_ai_behavior(), config::ai_behavior_json);
}

Result<Json> write_global_ai_behavior(const Args& a, Context&) {
  const auto patch = a.required<config::AiBehavior>("patch");
  return reply(config::store_global_ai_behavior(patch), config::ai_behavior_json);
}

}  // namespace

std::vector<Command> settings_commands() {
  return {
      {"read_agent_config", Mode::Async, read_agent_config, {.required = {"path"}}},
      {"write_agent_config",
       Mode::Async,
       write_agent_config,
       {.required = {"path", "patch"}},
       usecases::store_agent_config},
      {"read_global_agent_config", Mode::Async, read_global_agent_config, {}},
      {"write_global_agent_config", Mode::Async, write_global_agent_config, {.required = {"patch"}}},
      {"read_ai_behavior", Mode::Async, read_ai_behavior, {.required = {"path"}}},
      {"write_ai_behavior",
       Mode::Async,
       write_ai_behavior,
       {.required = {"path", "patch"}},
       usecases::store_ai_behavior},
      {"read_global_ai_behavior", Mode::Async, read_global_ai_behavior, {}},
      {"write_global_ai_behavior", Mode::Async, write_global_ai_behavior, {.required = {"patch"}}},
  };
}

}  // namespace tesselog::commands
