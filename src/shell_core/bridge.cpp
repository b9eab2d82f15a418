/*
 * Carries page calls from posted JSON text to the plugin router or the command table, and back as
 * reply text. route_message parses a message; route checks the page's origin and answers through
 * commands::answer_once. encode_bridge_reply or BridgeReply then turns the outcome into the reply.
 * Raw answers, JSON already serialised and held as binary bytes, are spliced into the reply
 * without being parsed again, and BridgeReply writes the head into spare room in front of the
 * text.
 */
#include "shell_core/bridge.h"

#include <algorithm>

#include "shell_core/command_table.h"

namespace tesselog::shell {

bool is_app_origin(std::string_view uri, bool dev_server) {
  auto under = [&](std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
  };
  return under(kAppOrigin) || (dev_server && under(kDevServerOrigin));
}

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail(ErrorCode::InvalidArgument, "malformed message: " + doc.error().message);
  if (!doc->is_object()) return fail(ErrorCode::InvalidArgument, "malformed message: expected an object");
  auto cmd = doc->find("cmd");
  if (cmd == doc->end() || !cmd->is_string()) return fail(ErrorCode::InvalidArgument, "malformed message: missing `cmd`");
  BridgeCall call{cmd->get<std::string>(), json::Json::object()};
  // A missing args becomes an empty object; an args that is present is kept whatever its type.
  if (auto args = doc->find("args"); args != doc->end()) call.args = *args;
  return call;
}

namespace {
constexpr std::string_view kRawHead = R"({"ok":true,"value":)";
static_assert(kRawHead.size() <= json::kRawJsonRoom, "a raw answer's room holds the reply's head");
}  // namespace

std::string encode_bridge_reply(const Result<json::Json>& answer) {
  if (answer && json::is_raw_json(*answer)) {
    // An answer written as text goes into the reply as it is, in one copy.
    const std::string_view text = json::raw_json_text(*answer);
    std::string reply;
    reply.reserve(kRawHead.size() + text.size() + 1);
    // Example: the text [] gives {"ok":true,"value":[]}, built in one allocation of exactly the
    // reserved size.
    reply.append(kRawHead).append(text).push_back('}');
    return reply;
  }
  json::Json out = json::Json::object();
  if (answer) {
    out["ok"] = true;
    out["value"] = *answer;
  } else {
    out["ok"] = false;
    out["error"] = answer.error().message;
    out["kind"] = std::string(error_code_name(answer.error().code));
    json::Json steps = json::Json::array();
    for (auto& step : answer.error().steps()) steps.push_back(std::move(step));
    out["steps"] = std::move(steps);
  }
  return json::dump_compact(out);
}

BridgeReply::BridgeReply(Result<json::Json>&& answer) {
  if (!answer || !json::is_raw_json(*answer)) {
    text_ = encode_bridge_reply(answer);
    return;
  }
  raw_ = true;
  const std::size_t room = json::raw_json_room(*answer);
  // The answer is an rvalue being taken over, so its byte vector is moved out rather than copied.
  bytes_ = std::move(static_cast<std::vector<std::uint8_t>&>(answer->get_binary()));
  // The answer's writer leaves room past its end, so the tail goes on in place (a
  // reallocation, and a copy, only when there is none).
  if (room >= kRawHead.size()) {
    // The head goes into the end of the room in front of the text: nothing moves.
    bytes_.reserve(bytes_.size() + 2);
    // Example: with 32 bytes of room and the 19-byte head, start_ is 13, and text() and c_str()
    // skip the 13 bytes left in front.
    start_ = room - kRawHead.size();
    std::copy(kRawHead.begin(), kRawHead.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
  } else {
    // An answer made without room: the head goes in front by a move within the same memory.
    bytes_.reserve(bytes_.size() + kRawHead.size() + 2);
    bytes_.insert(bytes_.begin(), kRawHead.begin(), kRawHead.end());
  }
  // The closing brace ends the object, and the NUL lets c_str() hand out the same bytes; text()
  // leaves the NUL out.
  bytes_.push_back('}');
  bytes_.push_back('\0');
}

std::string event_script(std::string_view event, const json::Json& payload) {
  return "window.__tesselog__&&window.__tesselog__.dispatch(" + json::dump_compact(json::Json(std::string(event))) +
         "," + json::dump_compact(payload) + ")";
}

void Bridge::route(std::string_view origin_uri, std::string name, json::Json args, commands::Reply reply) noexcept {
  commands::Reply answer;
  try {
    answer = commands::answer_once(std::move(reply));
  } catch (...) {
    // If even wrapping the callback throws, the bare callback is answered directly and any failure
    // of its own is swallowed, because route is noexcept.
    try {
      reply(fail(ErrorCode::Internal, call_failed_text(name, "out of memory")));
    } catch (...) {
    }
    return;
  }
  try {
    // Any other page the view might show must reach nothing: no command, no plugin.
    if (!is_app_origin(origin_uri, dev_server_)) return answer(fail(ErrorCode::InvalidArgument, acl_refusal(name)));
    if (is_plugin_call(name)) return router_.handle(name, args, answer);
    const commands::Command* command = find_command(name);
    if (!command) return answer(fail(ErrorCode::NotFound, commands::not_found_text(name)));
    commands::start_command(*command, std::move(args), answer, ctx_);
  } catch (const std::exception& e) {
    answer(fail(ErrorCode::Internal, call_failed_text(name, e.what())));
  } catch (...) {
    answer(fail(ErrorCode::Internal, call_failed_text(name, "unknown error")));
  }
}

void Bridge::route_message(std::string_view origin_uri, std::string_view text, commands::Reply reply) noexcept {
  Result<BridgeCall> call;
  try {
    call = parse_bridge_message(text);
  } catch (const std::exception& e) {
    // Exceptions from the parser become the same malformed-message rejection as a parse error.
    call = fail(ErrorCode::InvalidArgument, std::string("malformed message: ") + e.what());
  }
  if (!call) {
    try {
      reply(fail(call.error()));
    } catch (...) {
    }
    return;
  }
  route(origin_uri, std::move(call->cmd), std::move(call->args), std::move(reply));
}

std::string call_failed_text(std::string_view name, std::string_view what) {
  return "call " + std::string(name) + " failed: " + std::string(what);
}

}  // namespace tesselog::shell
