// The settings operations behind the eight settings commands (and the debug
// bridge): the [agent] and [ai] tables of one configuration file, read or
// replaced, exchanged as `AgentConfig` and `AiBehavior`.
//
// These never follow the use-global flags and never merge the two files. A read
// creates a missing file with the defaults; a file that exists but cannot be read
// or parsed fails reads and writes alike and is never replaced. Every write holds
// the file's lock from load to save.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "storage/inside.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::config {

// The agent settings as the page exchanges them: the [agent] table under the
// JSON names `useGlobal`, `model`, `provider`, `apiKey`, `apiBase`.
using AgentConfig = AgentSection;

// The AI behaviour values: the nine keys of the [ai] table, spelled the same.
using AiBehavior = AiSection;

// The flag and copies of the four texts (the table as the page sees it).
AgentConfig agent_config_view(const AgentSection& section);

// The [agent] table a patch stores: each text kept, untrimmed, only when it is
// not blank (Unicode White_Space, U+3000 included); otherwise absent.
AgentSection agent_section_from(const AgentConfig& patch);

// Reply forms, keys in field order: AgentConfig with null for absent texts;
// AiBehavior with null for a non-finite temperature.
json::Json agent_config_json(const AgentConfig& config);
json::Json ai_behavior_json(const AiBehavior& behavior);

// A temperature as JSON: the number, or null when infinite or not a number.
json::Json temperature_json(double value);

// ---- the workspace's file, of the workspace its command opened (none is refused) ----
using OpenedWorkspacePtr = std::shared_ptr<const storage::OpenedWorkspace>;
Result<AgentConfig> load_agent_config(const OpenedWorkspacePtr& ws);
Result<AgentConfig> store_agent_config(const OpenedWorkspacePtr& ws, const AgentConfig& patch);
Result<AiBehavior> load_ai_behavior(const OpenedWorkspacePtr& ws);
Result<AiBehavior> store_ai_behavior(const OpenedWorkspacePtr& ws, const AiBehavior& patch);

// ---- the global file ----
Result<AgentConfig> load_global_agent_config();
Result<AgentConfig> store_global_agent_config(const AgentConfig& patch);
Result<AiBehavior> load_global_ai_behavior();
Result<AiBehavior> store_global_ai_behavior(const AiBehavior& patch);

// ---- JSON values for the debug bridge ----
// Strict readers: the JSON reader's message on failure.
Result<AgentConfig> deserialize_agent_config(const json::Json& value);
Result<AiBehavior> deserialize_ai_behavior(const json::Json& value);
// Values built in memory list their keys in ascending byte order.
Result<json::Json> serialize_agent_config(const AgentConfig& config);
Result<json::Json> ai_behavior_to_json(const Result<AiBehavior>& behavior);

}  // namespace tesselog::config

namespace tesselog::json {

// Received as an object (`useGlobal` required, texts missing or null = absent) or
// as an array of its five values.
template <>
struct Codec<config::AgentConfig> {
  static config::AgentConfig read(const Value& v);
};

// All nine keys required; `maxTokens` and `requestTimeoutSecs` strictly unsigned.
template <>
struct Codec<config::AiBehavior> {
  static config::AiBehavior read(const Value& v);
};

}  // namespace tesselog::json
