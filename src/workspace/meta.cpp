/*
 * Builds the record a workspace open answers, and its JSON reply forms. `read_workspace_meta_data`
 * loads the configuration under the caller's write lock, makes sure `.system/graph.json` is a
 * regular file (clearing whatever else sits there and writing the initial graph), then fills a
 * `WorkspaceMeta` from the root, the config path, the configured or default name and the current
 * time. `to_json` nests `workspace_config_json`, which copies each configuration section under its
 * TOML spelling. That function writes `api_key` as null whatever the configuration holds.
 */
#include "workspace/meta.h"

#include <system_error>

#include "config/config_files.h"
#include "config/settings.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::workspace {
namespace {

namespace fs = std::filesystem;

// Goes through the disk chosen for `p`. A folder or any other non-file entry at `p` counts as
// missing, which is what sends such an entry down the clearing path below.
bool regular_file_exists(const fs::path& p) { return storage::disk_at(p).is_file(p); }

}  // namespace

json::Json workspace_config_json(const config::WorkspaceConfig& c) {
  json::Json agent = json::Json::object();
  agent["use_global"] = c.agent.use_global;
  agent["model"] = json::or_null(c.agent.model);
  agent["provider"] = json::or_null(c.agent.provider);
  agent["api_key"] = nullptr;
  agent["api_base"] = json::or_null(c.agent.api_base);

  json::Json out = json::Json::object();
  out["workspace"] = json::Json{{"name", c.workspace.name}};
  out["agent"] = std::move(agent);
  out["ai"] = config::ai_behavior_json(c.ai);
  out["diary"] = json::Json{{"defaultRatingsSource", c.diary.default_ratings_source},
                            {"autoStatAfterSave", c.diary.auto_stat_after_save}};
  out["debug"] = json::Json{{"enable", c.debug.enable}, {"port", c.debug.port}};
  return out;
}

json::Json to_json(const WorkspaceMeta& m) {
  json::Json out = json::Json::object();
  out["root"] = m.root;
  out["configPath"] = m.config_path;
  out["name"] = m.name;
  out["config"] = workspace_config_json(m.config);
  out["openedAt"] = m.opened_at;
  return out;
}

// The value is sorted, so the top-level keys come out as edges, layout, nodes, version, and
// `layout` holds algorithm before timestamp. `dump(2)` indents each level by two spaces.
std::string initial_graph_text() {
  // Built as a plain (sorted) JSON value, so its keys come out in byte order.
  const nlohmann::json graph = {
      {"version", ""},
      {"nodes", nlohmann::json::array()},
      {"edges", nlohmann::json::array()},
      {"layout", {{"algorithm", "simple"}, {"timestamp", ""}}},
  };
  return graph.dump(2);
}

Result<WorkspaceMeta> read_workspace_meta_data(const storage::WriteLock& lock, const fs::path& root) {
  const fs::path config_path = storage::config_path(root);
  // The configuration is loaded first. If it fails, the call returns before `graph.json` is looked
  // at or written.
  auto config = config::load_workspace_config(lock);
  if (!config) return fail(config.error());

  const fs::path graph = storage::graph_path(root);
  if (!regular_file_exists(graph)) {
    // A folder or other odd entry in its place must not lock the user out of the
    // whole workspace: it is moved aside and the empty graph written.
    if (auto cleared = storage::clear_place_for_file(graph); !cleared) {
      // The storage error code is kept, so callers still see the failure's kind under the prefixed
      // message.
      return fail(cleared.error().code(), "写入 graph.json 失败: " + cleared.error().text());
    }
    if (auto w = storage::write_file_atomic(graph, initial_graph_text()); !w) {
      return fail(w.error().code(), "写入 graph.json 失败: " + w.error().text());
    }
  }

  WorkspaceMeta meta;
  meta.root = text::path_to_text(root);
  meta.config_path = text::path_to_text(config_path);
  // Blankness is Unicode White_Space. A name of only spaces or U+3000 therefore falls back to the
  // default derived from `root`.
  meta.name = text::is_blank(config->workspace.name) ? config::workspace_default_name(root) : config->workspace.name;
  // The move comes after the name is taken from `config`, because the line above still reads
  // `config->workspace.name`.
  meta.config = std::move(*config);
  meta.opened_at = storage::now_secs_string();
  return meta;
}

}  // namespace tesselog::workspace
