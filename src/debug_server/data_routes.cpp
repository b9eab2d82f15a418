// The data routes: each finds its workspace, reads its keys from the body (snake_case),
// checks names that become file names, calls the use case the command of the same
// purpose calls (usecases/; one that changes files holds the write lock) and answers
// its result in the bridge's form.
#include "debug_server/data_routes.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>

#include "config/settings.h"
#include "goals/store.h"
#include "graph/insights.h"
#include "graph/model.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/weekly.h"
#include "storage/disk.h"
#include "usecases/goals.h"
#include "usecases/graph_edits.h"
#include "usecases/reads.h"
#include "usecases/records.h"
#include "usecases/reports.h"
#include "usecases/settings.h"
#include "usecases/stat_reads.h"
#include "usecases/topics.h"
#include "usecases/workspace.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::debug_server {
namespace {

namespace fs = std::filesystem;
using OJson = json::Json;

// A request fault: answered 400 with its text.
struct BadRequest {
  // The text bad_request answers with.
  std::string message;
};

// Typed reads of the request body. A missing or mistyped required key throws BadRequest, which
// route_data_request turns into a 400. Keys holds only a reference to the body, so it must not
// outlive that JSON.
class Keys {
 public:
  explicit Keys(const OJson& body) : body_(body) {}

  // Returns a copy of the string. An empty string is accepted; only an absent key or another type
  // is refused.
  std::string text(std::string_view key) const {
    const OJson* v = find(key);
    if (!v || !v->is_string()) throw BadRequest{"missing " + std::string(key)};
    return v->get<std::string>();
  }

  // Unsigned is checked first so that a value above the int64 range is refused rather than
  // converted. For example, 9223372036854775808 falls through to the throw, and so does any
  // non-integer value.
  std::int64_t integer(std::string_view key) const {
    const OJson* v = find(key);
    if (v && v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    } else if (v && v->is_number_integer()) {
      return v->get<std::int64_t>();
    }
    throw BadRequest{"missing " + std::string(key)};
  }

  // Optional; 0 when absent or no number. A value a 32-bit float cannot hold would
  // be written to graph.json as null, which no reader takes back: refused.
  float coordinate(std::string_view key) const {
    const OJson* v = find(key);
    if (!v || !v->is_number()) return 0.0F;
    // Narrowing comes before the check: 1e39 is a finite double but becomes infinity as a float,
    // so testing the double would let it through.
    const auto f = static_cast<float>(v->get<double>());
    if (!std::isfinite(f)) throw BadRequest{"invalid " + std::string(key)};
    return f;
  }

  // Decodes the value at `key` into T. An absent key is decoded from JSON null, so T's decoder
  // decides whether absence is allowed; its message follows `what` in the 400 text.
  template <class T>
  T structured(std::string_view key, std::string_view what) const {
    // Static, so there is always a live JSON null to bind when the key is absent.
    static const OJson kNull = nullptr;
    const OJson* v = find(key);
    auto r = json::decode<T>(v ? *v : kNull);
    if (!r) throw BadRequest{"invalid " + std::string(what) + ": " + r.error().message};
    return std::move(*r);
  }

 private:
  // A body that is not an object has no keys, so every read on it behaves as if the key were
  // absent.
  const OJson* find(std::string_view key) const {
    if (!body_.is_object()) return nullptr;
    auto it = body_.find(std::string(key));
    return it == body_.end() ? nullptr : &*it;
  }
  const OJson& body_;
};

// A name that becomes one path component inside the workspace.
void check_file_name(std::string_view name) {
  // Refuses anything that is not one path component: "." and "..", either slash, a drive prefix
  // such as "C:x", and any byte below 0x20 or DEL. Only position 1 is checked for the colon, so
  // "ab:c" passes, and bytes from 0x80 up pass so UTF-8 names stay usable.
  bool bad = name == "." || name == ".." || name.find('/') != std::string_view::npos ||
             name.find('\\') != std::string_view::npos;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    bad = true;  // a drive prefix
  }
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) bad = true;
  }
  if (bad) throw BadRequest{"invalid file name: " + json::excerpt(name)};
}

using Value = Result<nlohmann::json>;
using Handler = std::function<Value(const usecases::Workspace& ws, const Keys& keys)>;

// Common answer of the graph edits: the edited graph as JSON, or the use case's error passed on.
Value graph_reply(const Result<graph::Graph>& changed) {
  if (!changed) return fail(changed.error());
  return graph::graph_to_json_value(*changed);
}

Value list_of(const std::vector<nlohmann::json>& items) { return nlohmann::json(items); }

// The name check runs only when the record carries a filename.
Value journal_save(const usecases::Workspace& ws, const Keys& k) {
  auto record = k.structured<journal::Record>("record", "record");
  if (!record.filename.empty()) check_file_name(record.filename);
  auto saved = usecases::save_bridge_record(ws, std::move(record));
  if (!saved) return fail(saved.error());
  return sorted(journal::record_to_json_value(*saved));
}

Value journal_read(const usecases::Workspace& ws, const Keys& k) {
  const auto filename = k.text("filename");
  check_file_name(filename);
  auto r = usecases::read_record(ws, filename);
  if (!r) return fail(r.error());
  return sorted(journal::record_to_json_value(*r));
}

Value journal_list_by_date(const usecases::Workspace& ws, const Keys& k) {
  const auto date = k.text("date");
  auto records = usecases::list_day_records(ws, date);
  if (!records) return fail(records.error());
  std::vector<nlohmann::json> out;
  for (const auto& r : *records) out.push_back(sorted(journal::record_to_json_value(r)));
  return list_of(out);
}

// list_month_records gives its summaries directly with nothing to fail, so a month without records
// answers an empty list.
Value journal_list_by_month(const usecases::Workspace& ws, const Keys& k) {
  const auto year = static_cast<std::int32_t>(k.integer("year"));
  const auto month = static_cast<std::int32_t>(k.integer("month"));
  std::vector<nlohmann::json> out;
  for (const auto& s : usecases::list_month_records(ws, year, month)) {
    out.push_back(sorted(journal::record_summary_to_json_value(s)));
  }
  return list_of(out);
}

// Answers with the requested filename echoed under "deleted".
Value journal_delete(const usecases::Workspace& ws, const Keys& k) {
  const auto filename = k.text("filename");
  check_file_name(filename);
  if (auto d = usecases::delete_record(ws, filename, {.follow_ups = usecases::FollowUps::Bridge}); !d) {
    return fail(d.error());
  }
  return nlohmann::json{{"deleted", filename}};
}

// Lists goals straight from the workspace root with goals::list_goal_files, not through a use
// case.
Value goals_list(const usecases::Workspace& ws, const Keys&) {
  const fs::path& root = ws.root;
  std::vector<nlohmann::json> out;
  for (const auto& g : goals::list_goal_files(root)) out.push_back(sorted(goals::goal_to_json(g)));
  return list_of(out);
}

Value goals_read(const usecases::Workspace& ws, const Keys& k) {
  const auto name = k.text("name");
  check_file_name(name);
  auto g = usecases::read_goal(ws, name);
  if (!g) return fail(g.error());
  return sorted(goals::goal_to_json(*g));
}

// The name is checked before create_goal, because it becomes a file name.
Value goals_create(const usecases::Workspace& ws, const Keys& k) {
  const auto name = k.text("name");
  check_file_name(name);
  auto g = usecases::create_goal(ws, name, usecases::FollowUps::Bridge);
  if (!g) return fail(g.error());
  return sorted(goals::goal_to_json(*g));
}

Value graph_get(const usecases::Workspace& ws, const Keys&) {
  return graph::graph_to_json_value(usecases::read_graph(ws));
}

Value graph_insights(const usecases::Workspace& ws, const Keys&) {
  return graph::graph_insights_to_json_value(usecases::read_graph_insights(ws));
}

// The edge comes from the body's "edge" object through its JSON decoder; a missing one fails as
// "invalid edge".
Value graph_update_edge(const usecases::Workspace& ws, const Keys& k) {
  const auto edge = k.structured<graph::Edge>("edge", "edge");
  return graph_reply(usecases::update_edge(ws, edge, usecases::FollowUps::Bridge));
}

Value graph_delete_edge(const usecases::Workspace& ws, const Keys& k) {
  const auto edge_id = k.text("edge_id");
  return graph_reply(usecases::delete_edge(ws, edge_id, usecases::FollowUps::Bridge));
}

// Absent or non-numeric coordinates read as 0, so a body with only node_id moves the node to (0,
// 0).
Value graph_move_node(const usecases::Workspace& ws, const Keys& k) {
  const auto node_id = k.text("node_id");
  const float x = k.coordinate("x");
  const float y = k.coordinate("y");
  return graph_reply(usecases::move_node(ws, node_id, x, y));
}

Value graph_create_topic(const usecases::Workspace& ws, const Keys& k) {
  const auto name = k.text("name");
  return graph_reply(usecases::create_topic(ws, name));
}

Value graph_undo(const usecases::Workspace& ws, const Keys&) {
  return graph_reply(usecases::undo_graph(ws));
}

Value graph_redo(const usecases::Workspace& ws, const Keys&) {
  return graph_reply(usecases::redo_graph(ws));
}

Value stats_daily(const usecases::Workspace& ws, const Keys& k) {
  const auto date = k.text("date");
  auto s = usecases::read_daily_stat(ws, date);
  if (!s) return fail(s.error());
  return sorted_widened(stats::daily_stat_to_json(*s));
}

Value stats_weekly(const usecases::Workspace& ws, const Keys& k) {
  const auto date = k.text("reference_date");
  auto s = usecases::read_weekly_stat(ws, date);
  if (!s) return fail(s.error());
  return sorted_widened(stats::weekly_stat_to_json(*s));
}

Value stats_monthly(const usecases::Workspace& ws, const Keys& k) {
  const auto year = static_cast<std::int32_t>(k.integer("year"));
  const auto month = static_cast<std::int32_t>(k.integer("month"));
  return sorted_widened(stats::monthly_stat_to_json(usecases::read_monthly_stat(ws, year, month)));
}

Value metrics_get(const usecases::Workspace& ws, const Keys&) {
  return sorted(usecases::read_metrics(ws));
}

// kind and period each become a path component, so both are checked. A missing cache answers
// {"cached": null}, not an error.
Value report_cache_read(const usecases::Workspace& ws, const Keys& k) {
  const auto kind = k.text("kind");
  const auto period = k.text("period");
  check_file_name(kind);
  check_file_name(period);
  auto cached = usecases::read_report_file(ws, kind, period);
  return nlohmann::json{{"cached", cached ? nlohmann::json(*cached) : nlohmann::json(nullptr)}};
}

// Unlike the read, a failure to clear is passed on as an error.
Value report_cache_clear(const usecases::Workspace& ws, const Keys& k) {
  const auto kind = k.text("kind");
  const auto period = k.text("period");
  check_file_name(kind);
  check_file_name(period);
  if (auto c = usecases::clear_report_cache(ws, kind, period); !c) return fail(c.error());
  return nlohmann::json{{"cleared", true}};
}

// An absent draft answers {"draft": null}.
Value draft_read(const usecases::Workspace& ws, const Keys&) {
  auto draft = usecases::read_draft(ws);
  return nlohmann::json{{"draft", draft ? nlohmann::json(*draft) : nlohmann::json(nullptr)}};
}

// The settings operations take the workspace the request opened.
template <class T, class ToJson>
Value settings_reply(const Result<T>& r, ToJson to_json) {
  // A failure passes the use case's error through; a success is turned into JSON by the given
  // function and sorted.
  if (!r) return fail(r.error());
  return sorted(to_json(*r));
}

Value config_read_agent(const usecases::Workspace& ws, const Keys&) {
  return settings_reply(usecases::load_agent_config(ws), config::agent_config_json);
}

// The whole patch object is decoded from the body; an absent "patch" is decoded from null and may
// be refused by the decoder.
Value config_write_agent(const usecases::Workspace& ws, const Keys& k) {
  const auto patch = k.structured<config::AgentConfig>("patch", "patch");
  return settings_reply(usecases::store_agent_config(ws, patch), config::agent_config_json);
}

Value config_read_ai_behavior(const usecases::Workspace& ws, const Keys&) {
  return settings_reply(usecases::load_ai_behavior(ws), config::ai_behavior_json);
}

Value config_write_ai_behavior(const usecases::Workspace& ws, const Keys& k) {
  const auto patch = k.structured<config::AiBehavior>("patch", "patch");
  return settings_reply(usecases::store_ai_behavior(ws, patch), config::ai_behavior_json);
}

// Built once on first use. The keys are views of string literals, which live for the whole
// program, so lookup by the request's path view compares text.
const std::map<std::string_view, Handler>& data_routes() {
  static const std::map<std::string_view, Handler> routes = {
      {"/data/journal/save", journal_save},
      {"/data/journal/read", journal_read},
      {"/data/journal/list_by_date", journal_list_by_date},
      {"/data/journal/list_by_month", journal_list_by_month},
      {"/data/journal/delete", journal_delete},
      {"/data/goals/list", goals_list},
      {"/data/goals/read", goals_read},
      {"/data/goals/create", goals_create},
      {"/data/graph/get", graph_get},
      {"/data/graph/insights", graph_insights},
      {"/data/graph/update_edge", graph_update_edge},
      {"/data/graph/delete_edge", graph_delete_edge},
      {"/data/graph/move_node", graph_move_node},
      {"/data/graph/create_topic", graph_create_topic},
      {"/data/graph/undo", graph_undo},
      {"/data/graph/redo", graph_redo},
      {"/data/stats/daily", stats_daily},
      {"/data/stats/weekly", stats_weekly},
      {"/data/stats/monthly", stats_monthly},
      {"/data/metrics/get", metrics_get},
      {"/data/report_cache/read", report_cache_read},
      {"/data/report_cache/clear", report_cache_clear},
      {"/data/draft/read", draft_read},
      {"/data/config/read_agent", config_read_agent},
      {"/data/config/write_agent", config_write_agent},
      {"/data/config/read_ai_behavior", config_read_ai_behavior},
      {"/data/config/write_ai_behavior", config_write_ai_behavior},
  };
  return routes;
}

}  // namespace

// An unknown path returns nullopt before any workspace is touched, so the caller can try other
// routes. A root that cannot be found, a workspace that fails to open, or a BadRequest from Keys
// or check_file_name answers 400. A use case's own result goes through reply_from_result.
std::optional<DebugReply> route_data_request(std::string_view path, const Stores& stores, const OJson& body) {
  const auto& routes = data_routes();
  auto it = routes.find(path);
  if (it == routes.end()) return std::nullopt;
  auto root = debug_workspace_root(stores, body);
  if (!root) return bad_request(root.error().message);
  // Opened once for the request and kept until it is answered.
  if (stores.program) stores.program->histories.drop_gone();
  auto ws = usecases::open_workspace(text::path_to_text(*root), storage::disk_at(*root), stores.program);
  if (!ws) return bad_request(ws.error().message);
  try {
    // Keys wraps the body only for this call. Only BadRequest is caught here; any other exception
    // leaves this function.
    return reply_from_result(it->second(*ws, Keys(body)));
  } catch (const BadRequest& e) {
    return bad_request(e.message);
  }
}

}  // namespace tesselog::debug_server
