/*
 * Dispatches one DebugRequest by method. OPTIONS gets a bodiless 204, and GET paths are matched
 * against the inspection routes, which only read the stores. A POST body is parsed once and
 * offered first to the control table, which queues a named command with a JSON payload; it then
 * goes to the data routes. Anything unmatched ends as a 404 that names the method and path.
 */
#include "debug_server/router.h"

#include <cstdint>
#include <limits>
#include <map>

#include "debug_server/data_routes.h"

namespace tesselog::debug_server {
namespace {

using OJson = json::Json;

// Each entry is converted and key-sorted, so log arrays have the same form on every route.
nlohmann::json entries_json(const std::vector<DebugLogEntry>& entries) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : entries) out.push_back(sorted(to_json(e)));
  return out;
}

// ---- inspection routes ----

std::optional<DebugReply> route_get(const DebugRequest& r, const Stores& s) {
  if (r.path == "/info") return DebugReply{200, {{"app", "tesselog"}, {"debugPort", kReportedDebugPort}}};
  if (r.path == "/health") return DebugReply{200, {{"status", "ok"}}};
  if (r.path == "/debug/state") {
    // One store lock at a time: the parts may come from slightly different moments.
    auto parsed = json::parse(read_debug_state(s));
    // A state that is missing, not JSON or not an object starts as {}. The fixed fields set next
    // overwrite any pushed keys of the same name.
    nlohmann::json state = parsed && parsed->is_object() ? sorted(*parsed) : nlohmann::json::object();
    state["app"] = "tesselog";
    state["debugPort"] = kReportedDebugPort;
    state["ready"] = read_app_ready(s);
    state["logs"] = entries_json(read_debug_logs(s));
    return DebugReply{200, std::move(state)};
  }
  if (r.path == "/debug/logs") {
    auto logs = read_debug_logs(s);
    // With no action in the query all logs are returned, while "action=" keeps only entries whose
    // action is the empty string.
    if (auto action = query_action(r.query)) logs = filter_by_action(logs, *action);
    return DebugReply{200, {{"logs", entries_json(logs)}}};
  }
  if (r.path == "/debug/errors") {
    return DebugReply{200, {{"errors", entries_json(filter_error_entries(read_debug_logs(s)))}}};
  }
  if (r.path == "/api/control/app/ready") return DebugReply{200, {{"ready", read_app_ready(s)}}};
  if (r.path == "/debug/pending-commands-count") return DebugReply{200, {{"count", pending_command_count(s)}}};
  return std::nullopt;
}

// ---- control routes ----

enum class Payload { Empty, WholeBody, View, GoalMode, Filename, Path, Draft, Delta };

struct ControlRoute {
  std::string_view command;
  Payload payload;
};

// Built once on first use. Keys are views of string literals, and std::string paths convert to
// string_view for find; two paths share the set_view command.
const std::map<std::string_view, ControlRoute>& control_routes() {
  static const std::map<std::string_view, ControlRoute> routes = {
      {"/control/set_view", {"set_view", Payload::View}},
      {"/control/navigate", {"set_view", Payload::View}},
      {"/control/set_goal_view", {"set_goal_view", Payload::GoalMode}},
      {"/control/edit_record", {"edit_record", Payload::Filename}},
      {"/control/open_workspace", {"open_workspace", Payload::Path}},
      {"/control/set_draft", {"set_draft", Payload::Draft}},
      {"/control/shift_month", {"shift_month", Payload::Delta}},
      {"/control/app/reload", {"reload", Payload::Empty}},
      {"/control/app/exit", {"exit", Payload::Empty}},
      {"/control/organize", {"organize", Payload::Empty}},
      {"/control/dismiss_organize", {"dismiss_organize", Payload::Empty}},
      {"/control/open_settings", {"open_settings", Payload::Empty}},
      {"/control/close_settings", {"close_settings", Payload::Empty}},
      {"/control/suggest_goals", {"suggest_goals", Payload::Empty}},
      {"/control/recommend_topics", {"recommend_topics", Payload::Empty}},
      {"/control/extract", {"extract", Payload::WholeBody}},
      {"/control/generate_report", {"generate_report", Payload::WholeBody}},
      {"/control/select_calendar_day", {"select_calendar_day", Payload::WholeBody}},
      {"/debug/inject_workspace", {"inject_workspace", Payload::WholeBody}},
  };
  return routes;
}

// The payload of a control route, or the 400 that refuses it.
Result<nlohmann::json> control_payload(Payload kind, const OJson& body) {
  // A key that is missing or not a string is refused as "missing <key>"; only that one key is
  // copied into the payload.
  auto text_key = [&](std::string_view key) -> Result<nlohmann::json> {
    auto v = string_member(body, key);
    if (!v) return fail(ErrorCode::InvalidArgument, "missing " + std::string(key));
    return nlohmann::json{{std::string(key), *v}};
  };
  switch (kind) {
    case Payload::Empty: return nlohmann::json::object();
    // A body that failed to parse is null here, so the queued payload is null.
    case Payload::WholeBody: return sorted(body);
    case Payload::View: {
      auto view = pick_view(body);
      if (!view) return fail(ErrorCode::InvalidArgument, std::string("missing view"));
      return nlohmann::json{{"view", *view}};
    }
    // The mode falls back to "board" when it is absent or not a string.
    case Payload::GoalMode: return nlohmann::json{{"mode", string_member(body, "mode").value_or("board")}};
    case Payload::Filename: return text_key("filename");
    case Payload::Path: return text_key("path");
    case Payload::Draft: return text_key("draft");
    case Payload::Delta: {
      // The delta defaults to 1. An unsigned value above int64 max, a float or a string keeps that
      // 1: 5 gives 5, -3 gives -3, and 2.5 gives 1.
      std::int64_t delta = 1;
      if (const OJson* v = member(body, "delta")) {
        if (v->is_number_unsigned()) {
          const auto u = v->get<std::uint64_t>();
          if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) delta = static_cast<std::int64_t>(u);
        } else if (v->is_number_integer()) {
          delta = v->get<std::int64_t>();
        }
      }
      return nlohmann::json{{"delta", delta}};
    }
  }
  // Reached only for a value outside the listed enumerators.
  return nlohmann::json::object();
}

std::optional<DebugReply> route_control(const DebugRequest& r, const Stores& s, const ParsedBody& body) {
  const auto& routes = control_routes();
  auto it = routes.find(r.path);
  if (it == routes.end()) return std::nullopt;
  const auto& route = it->second;
  // Empty-payload routes ignore the body, so an out-of-range number does not refuse them.
  if (route.payload != Payload::Empty && body.non_finite) return bad_request("invalid body: number out of range");
  auto payload = control_payload(route.payload, body.value);
  if (!payload) return bad_request(payload.error().message);
  // The payload is queued as compact key-sorted text; a false return from the push means the queue
  // refused it, and the route answers 503.
  if (!push_pending_command(s, std::string(route.command), json_text(*payload))) {
    return DebugReply{503, error_body("pending queue full")};
  }
  return DebugReply{200, {{"queued", true}}};
}

}  // namespace

DebugReply route_debug_request(const DebugRequest& r, const Stores& s) {
  // Any OPTIONS request gets 204 whatever its path, with no body written.
  if (r.method == "OPTIONS") return DebugReply{204, nullptr};
  if (r.method == "GET") {
    if (auto reply = route_get(r, s)) return std::move(*reply);
  } else if (r.method == "POST") {
    const ParsedBody body = parse_request_body(r.body);
    if (auto reply = route_control(r, s, body)) return std::move(*reply);
    // Control routes have already run their own out-of-range check, so this one covers only
    // "/data/" paths, which are refused before the data routes run.
    if (r.path.starts_with("/data/") && body.non_finite) {
      return bad_request("invalid body: number out of range");
    }
    if (auto reply = route_data_request(r.path, s, body.value)) return std::move(*reply);
  }
  return DebugReply{404, error_body("unknown route: " + json::excerpt(r.method) + " " + json::excerpt(r.path))};
}

}  // namespace tesselog::debug_server
