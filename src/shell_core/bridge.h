// The page bridge, without the web view: the message format, the origin rule,
// routing to the plugin router or the command dispatcher, and the scripts that
// carry events to the page.
//
// The page posts the JSON text {"cmd": name, "args": value} to the script message
// handler and receives {"ok":true,"value":…} or
// {"ok":false,"error":"…","kind":"…","steps":["…",…]}: the rejection's text as the
// command gave it (for the log and 复制) and, beside it, the name of its kind
// ("not_found", "busy", …; see util/status.h), by which the page chooses what to
// show, and the steps that failed, outermost first, from which it draws the short form.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "shell_core/plugin_router.h"
#include "util/json.h"

namespace tesselog::shell {

inline constexpr std::string_view kAppScheme = "tesselog";
inline constexpr std::string_view kAppOrigin = "tesselog://localhost";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1449";

// True when the address belongs to the app's own page (and, only when the dev
// server is allowed, to the dev server).
bool is_app_origin(std::string_view uri, bool dev_server);

struct BridgeCall {
  std::string cmd;
  json::Json args;
};
Result<BridgeCall> parse_bridge_message(std::string_view text);
std::string encode_bridge_reply(const Result<json::Json>& answer);

// The same reply, taking the answer over: an answer written as text (a graph of
// tens of megabytes) is wrapped where it lies, in the memory it was written into,
// never copied into a new text. Followed by a NUL, for calls that take a C string.
class BridgeReply {
 public:
  explicit BridgeReply(Result<json::Json>&& answer);
  std::string_view text() const {
    return raw_ ? std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start_, bytes_.size() - start_ - 1)
                : std::string_view(text_);
  }
  const char* c_str() const { return raw_ ? reinterpret_cast<const char*>(bytes_.data()) + start_ : text_.c_str(); }

 private:
  bool raw_ = false;
  std::size_t start_ = 0;            // where the reply begins in bytes_ (after what is left of the room)
  std::vector<std::uint8_t> bytes_;  // a raw answer's reply and its NUL
  std::string text_;                 // any other reply
};

// The rejection of a call that failed on its way to the command:
// "call {name} failed: {what}".
std::string call_failed_text(std::string_view name, std::string_view what);

// "window.__tesselog__&&window.__tesselog__.dispatch(<name>,<payload>)", built
// only from JSON-encoded values.
std::string event_script(std::string_view event, const json::Json& payload);

class Bridge {
 public:
  Bridge(PluginRouter& router, std::shared_ptr<commands::Context> ctx, bool dev_server)
      : router_(router), ctx_(std::move(ctx)), dev_server_(dev_server) {}

  // Routes one call of the page whose main frame shows `origin_uri`. Answers
  // exactly once, possibly later and from another thread, whatever happens on
  // the way: an exception or a worker that cannot start becomes a rejection.
  void route(std::string_view origin_uri, std::string name, json::Json args, commands::Reply reply) noexcept;
  // Parses a posted message and routes it; a malformed message is refused.
  void route_message(std::string_view origin_uri, std::string_view text, commands::Reply reply) noexcept;

 private:
  PluginRouter& router_;
  std::shared_ptr<commands::Context> ctx_;
  bool dev_server_;
};

}  // namespace tesselog::shell
