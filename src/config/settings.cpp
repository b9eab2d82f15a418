/*
 * Reads and replaces the [agent] and [ai] tables of either a workspace's configuration file or the
 * global one, and converts both tables to and from JSON. Workspace calls go through
 * change_workspace or read_workspace, and global calls go through use_global. Each of these loads
 * a whole WorkspaceConfig, lets a lambda replace at most one table, saves the whole record when
 * needed, and hands it to agent_of or ai_of to pick the part to return. Because the full record is
 * saved, the other tables of the file are written back as they were loaded. The Codec readers at
 * the end back the strict JSON readers.
 */
#include "config/settings.h"

#include <cmath>
#include <filesystem>

#include "config/config_files.h"
#include "storage/disk.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::config {
namespace {

namespace fs = std::filesystem;

// Absent and blank texts both become nullopt. Any other text is returned as given, surrounding
// spaces included, so " m " stays " m " while "  " is dropped.
std::optional<std::string> kept_text(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return s;
}

// Loads the workspace's configuration, lets `change` edit it and saves it, all
// under the workspace's write lock and the file's lock. Answers what `answer` picks
// from the saved configuration.
template <class T, class Change, class Answer>
Result<T> change_workspace(const OpenedWorkspacePtr& ws, Change change, Answer answer) {
  // A null workspace pointer fails before any lock is taken, and the message carries the
  // write-error prefix.
  if (!ws) return fail(ErrorCode::Internal, std::string(kWriteWorkspaceError) + "没有打开的工作区");
  auto workspace_lock = storage::lock_workspace(ws);
  const std::filesystem::path& root = workspace_lock.root();
  // Both lock objects stay alive until the function returns, so the load, the change and the save
  // all happen while they are held.
  auto lock = lock_config_file(storage::config_path(root));
  // A load failure returns before change runs, so a file that cannot be read is never replaced.
  auto config = load_workspace_config(workspace_lock);
  if (!config) return fail(config.error());
  change(*config);
  if (auto saved = save_workspace_config(root, *config); !saved) return fail(saved.error());
  // The answer is picked from the record as it was saved, so the reply matches what went to disk.
  return answer(*config);
}

// Takes no lock and writes nothing itself. A load error is passed through unchanged.
template <class T, class Answer>
Result<T> read_workspace(const OpenedWorkspacePtr& ws, Answer answer) {
  auto config = load_workspace_config(ws);
  if (!config) return fail(config.error());
  return answer(*config);
}

// The global file: read when it is a regular file, otherwise the defaults, which
// a read writes at once and a write writes together with its change.
template <class T, class Change, class Answer>
Result<T> use_global(Change change, Answer answer) {
  auto path = ensure_global_config_path();
  if (!path) return fail(path.error());
  auto lock = lock_config_file(*path);
  // Anything that is not a regular file counts as missing, and the defaults of a
  // default-constructed WorkspaceConfig stand in for it.
  const bool exists = storage::disk_at(*path).is_file(*path);
  WorkspaceConfig config;
  if (exists) {
    auto read = read_config_file(*path);
    if (!read) return fail(read.error());
    config = std::move(*read);
  }
  // change reports whether it edited the record: loads pass false and stores pass true. For
  // example, a load on a missing file gives changed=false and exists=false, so the defaults are
  // still written; a load on an existing file writes nothing.
  const bool changed = change(config);
  if (changed || !exists) {
    if (auto written = write_config_file(*path, config); !written) return fail(written.error());
  }
  return answer(config);
}

// A value built in memory: a plain (sorted-map) JSON value lists its keys in
// ascending byte order.
json::Json sorted(const json::Json& v) { return json::Json(nlohmann::json(v)); }

// Shared answer callbacks: the [agent] table through the page view, or the [ai] table as stored.
AgentConfig agent_of(const WorkspaceConfig& c) { return agent_config_view(c.agent); }
AiBehavior ai_of(const WorkspaceConfig& c) { return c.ai; }

}  // namespace

// AgentConfig is an alias of AgentSection, so the view is a plain copy.
AgentConfig agent_config_view(const AgentSection& s) { return s; }

// Only the four texts pass through kept_text, and use_global is copied as given. The braces follow
// the field order use_global, model, provider, api_key, api_base.
AgentSection agent_section_from(const AgentConfig& p) {
  return {p.use_global, kept_text(p.model), kept_text(p.provider), kept_text(p.api_key), kept_text(p.api_base)};
}

// NaN and ±infinity have no JSON number form, so they become null, while 0.2 stays 0.2.
json::Json temperature_json(double value) { return std::isfinite(value) ? json::Json(value) : json::Json(); }

// Keys are inserted in field order, and the tests show this order survives dumping, unlike the
// output of sorted().
json::Json agent_config_json(const AgentConfig& c) {
  json::Json out = json::Json::object();
  out["useGlobal"] = c.use_global;
  out["model"] = json::or_null(c.model);
  out["provider"] = json::or_null(c.provider);
  out["apiKey"] = json::or_null(c.api_key);
  out["apiBase"] = json::or_null(c.api_base);
  return out;
}

// Only the two temperatures can turn into null. The counts go out as unsigned integers.
json::Json ai_behavior_json(const AiBehavior& b) {
  json::Json out = json::Json::object();
  out["useGlobal"] = b.use_global;
  out["temperatureOrganize"] = temperature_json(b.temperature_organize);
  out["temperatureReport"] = temperature_json(b.temperature_report);
  out["maxTokens"] = b.max_tokens;
  out["requestTimeoutSecs"] = b.request_timeout_secs;
  out["reportTone"] = b.report_tone;
  out["enableOrganize"] = b.enable_organize;
  out["enableReportAi"] = b.enable_report_ai;
  out["enableRecommend"] = b.enable_recommend;
  return out;
}

Result<AgentConfig> load_agent_config(const OpenedWorkspacePtr& ws) { return read_workspace<AgentConfig>(ws, agent_of); }

// The whole [agent] table is replaced, not merged, so a patch with model absent removes a stored
// model.
Result<AgentConfig> store_agent_config(const OpenedWorkspacePtr& ws, const AgentConfig& patch) {
  return change_workspace<AgentConfig>(
      ws, [&](WorkspaceConfig& c) { c.agent = agent_section_from(patch); }, agent_of);
}

Result<AiBehavior> load_ai_behavior(const OpenedWorkspacePtr& ws) { return read_workspace<AiBehavior>(ws, ai_of); }

// The patch replaces [ai] wholesale, with no blank filtering or range check at this point.
Result<AiBehavior> store_ai_behavior(const OpenedWorkspacePtr& ws, const AiBehavior& patch) {
  return change_workspace<AiBehavior>(
      ws, [&](WorkspaceConfig& c) { c.ai = patch; }, ai_of);
}

// The change returns false, so an existing file is only read, while a missing one is created with
// the defaults.
Result<AgentConfig> load_global_agent_config() {
  return use_global<AgentConfig>([](WorkspaceConfig&) { return false; }, agent_of);
}

// Returns true even when the patch equals the stored values, so the file is always rewritten.
Result<AgentConfig> store_global_agent_config(const AgentConfig& patch) {
  return use_global<AgentConfig>(
      [&](WorkspaceConfig& c) {
        c.agent = agent_section_from(patch);
        return true;
      },
      agent_of);
}

Result<AiBehavior> load_global_ai_behavior() {
  return use_global<AiBehavior>([](WorkspaceConfig&) { return false; }, ai_of);
}

Result<AiBehavior> store_global_ai_behavior(const AiBehavior& patch) {
  return use_global<AiBehavior>(
      [&](WorkspaceConfig& c) {
        c.ai = patch;
        return true;
      },
      ai_of);
}

// Forms are checked by the Codec reader below through json::decode, and its message is kept on
// failure.
Result<AgentConfig> deserialize_agent_config(const json::Json& value) { return json::decode<AgentConfig>(value); }

Result<AiBehavior> deserialize_ai_behavior(const json::Json& value) { return json::decode<AiBehavior>(value); }

// sorted() rebuilds the value as a plain sorted-map JSON, so the keys come out in ascending byte
// order rather than field order.
Result<json::Json> serialize_agent_config(const AgentConfig& c) { return sorted(agent_config_json(c)); }

// Takes a Result so a load can be passed straight in. A failed load's error goes through with its
// text unchanged.
Result<json::Json> ai_behavior_to_json(const Result<AiBehavior>& behavior) {
  if (!behavior) return fail(behavior.error());
  return sorted(ai_behavior_json(*behavior));
}

}  // namespace tesselog::config

namespace tesselog::json {

config::AgentConfig Codec<config::AgentConfig>::read(const Value& v) {
  // The names are listed in positional order for the array form. The tests show that extra keys
  // such as use_global are ignored and that a repeated key is refused.
  const Fields f(v, "AgentConfig", {"useGlobal", "model", "provider", "apiKey", "apiBase"});
  config::AgentConfig c;
  // useGlobal is required. A text that is missing or null gives nullopt, while an empty string
  // stays an empty string.
  c.use_global = f.req<bool>("useGlobal");
  c.model = f.opt<std::string>("model");
  c.provider = f.opt<std::string>("provider");
  c.api_key = f.opt<std::string>("apiKey");
  c.api_base = f.opt<std::string>("apiBase");
  return c;
}

config::AiBehavior Codec<config::AiBehavior>::read(const Value& v) {
  // All nine names are required, listed in the order the nine-element array form uses.
  const Fields f(v, "AiBehavior",
                 {"useGlobal", "temperatureOrganize", "temperatureReport", "maxTokens", "requestTimeoutSecs",
                  "reportTone", "enableOrganize", "enableReportAi", "enableRecommend"});
  config::AiBehavior b;
  b.use_global = f.req<bool>("useGlobal");
  b.temperature_organize = f.req<double>("temperatureOrganize");
  b.temperature_report = f.req<double>("temperatureReport");
  // Only non-negative integers pass here: 4096.0, 4e3, -1 and "4096" all fail, while
  // 18446744073709551615 fits.
  b.max_tokens = f.req<std::uint64_t>("maxTokens");
  b.request_timeout_secs = f.req<std::uint64_t>("requestTimeoutSecs");
  b.report_tone = f.req<std::string>("reportTone");
  b.enable_organize = f.req<bool>("enableOrganize");
  b.enable_report_ai = f.req<bool>("enableReportAi");
  b.enable_recommend = f.req<bool>("enableRecommend");
  return b;
}

}  // namespace tesselog::json
