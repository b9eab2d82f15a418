// What the debug server's routes share: the request body's parsing, the replies'
// JSON form and the workspace a data route works on. Below both the router and the
// data routes, so neither reaches into the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "debug_server/stores.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::debug_server {

// The router's answer. Objects in `body` keep their keys in ascending byte order.
struct DebugReply {
  std::uint16_t status = 200;
  nlohmann::json body;
};

// A body parsed for a route: empty or blank gives {}, a text that is no JSON null.
// `non_finite` marks a body refused only for a number out of range, which the
// routes answer with 400.
struct ParsedBody {
  json::Json value;
  bool non_finite = false;
};
ParsedBody parse_request_body(std::string_view body);

// The body of a refused request: {"error": message}.
nlohmann::json error_body(std::string_view message);

// A body's member by key (null when the body is no object or has none), and the
// same when it is a string.
const json::Json* member(const json::Json& body, std::string_view key);
std::optional<std::string> string_member(const json::Json& body, std::string_view key);

// Compact JSON text with object keys in ascending byte order at every level; "{}"
// when the value cannot be written (text that is not UTF-8).
std::string json_text(const nlohmann::json& value);
std::string json_text(const json::Json& value);

// The same value with its objects' keys sorted by bytes (a later duplicate wins).
nlohmann::json sorted(const json::Json& value);
// The same, for a value whose every float holds a 32-bit float (the statistics):
// each is widened to its 64-bit value, as the graph's bridge form does
// (2.3333333 is written 2.3333332538604736).
nlohmann::json sorted_widened(const json::Json& value);

std::optional<std::string> pick_view(const json::Json& body);
DebugReply bad_request(std::string_view message);
DebugReply reply_from_result(const Result<nlohmann::json>& result);

// The workspace a data route works on: the body's `root`, else the root of the
// state the page pushed. The error is the text the route answers with 400.
Result<std::filesystem::path> debug_workspace_root(const Stores& stores, const json::Json& body);

std::optional<std::string> query_action(std::string_view query);
std::vector<DebugLogEntry> filter_by_action(const std::vector<DebugLogEntry>& entries, std::string_view action);
std::vector<DebugLogEntry> filter_error_entries(const std::vector<DebugLogEntry>& entries);

}  // namespace tesselog::debug_server
