#include "shell_core/bridge.h"

namespace tesselog::shell {

bool is_app_origin(std::string_view uri, bool dev_server) {
  auto under = [&](std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
  };
  return under(kAppOrigin) || (dev_server && under(kDevServerOrigin));
}

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail("malformed message: " + doc.error());
  if (!doc->is_object()) return fail("malformed message: expected an object");
  auto cmd = doc->find("cmd");
  if (cmd == doc->end() || !cmd->is_string()) return fail("malformed message: missing `cmd`");
  BridgeCall call{cmd->get<std::string>(), json::Json::object()};
  if (auto args = doc->find("args"); args != doc->end()) call.args = *args;
  return call;
}

std::string encode_bridge_reply(const Result<json::Json>& answer) {
  json::Json out = json::Json::object();
  if (answer) {
    out["ok"] = true;
    out["value"] = *answer;
  } else {
    out["ok"] = false;
    out["error"] = answer.error();
  }
  return json::dump_compact(out);
}

std::string event_script(std::string_view event, const json::Json& payload) {
  return "window.__tesselog__&&window.__tesselog__.dispatch(" + json::dump_compact(json::Json(std::string(event))) +
         "," + json::dump_compact(payload) + ")";
}

void Bridge::route(std::string_view origin_uri, std::string name, json::Json args, commands::Reply reply) {
  // Any other page the view might show must reach nothing: no command, no plugin.
  if (!is_app_origin(origin_uri, dev_server_)) {
    reply(fail(acl_refusal(name)));
    return;
  }
  if (is_plugin_call(name)) {
    router_.handle(name, args, std::move(reply));
    return;
  }
  auto not_found = commands::not_found_text(name);
  // dispatch_command takes the reply only when it finds the command.
  auto shared = std::make_shared<commands::Reply>(std::move(reply));
  if (!commands::dispatch_command(name, std::move(args), [shared](Result<json::Json> r) { (*shared)(std::move(r)); },
                                  ctx_)) {
    (*shared)(fail(not_found));
  }
}

void Bridge::route_message(std::string_view origin_uri, std::string_view text, commands::Reply reply) {
  auto call = parse_bridge_message(text);
  if (!call) {
    reply(fail(call.error()));
    return;
  }
  route(origin_uri, std::move(call->cmd), std::move(call->args), std::move(reply));
}

}  // namespace tesselog::shell
