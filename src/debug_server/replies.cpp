/*
 * Turns raw request bodies into the project's JSON type and turns that JSON into nlohmann::json
 * whose objects keep their keys in byte order. It also builds the 400, 500 and 200 replies and
 * finds the workspace a data route works on, from the body or from the state the page pushed. A
 * route calls parse_request_body first and then reads fields with member and string_member. It
 * answers through sorted, json_text or the reply builders.
 */
#include "debug_server/replies.h"

#include <algorithm>
#include <cstdint>

#include "storage/disk.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::debug_server {
namespace {

using OJson = json::Json;

}  // namespace

nlohmann::json error_body(std::string_view message) { return nlohmann::json{{"error", std::string(message)}}; }

const OJson* member(const OJson& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(std::string(key));
  return it == body.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const OJson& body, std::string_view key) {
  const OJson* v = member(body, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

ParsedBody parse_request_body(std::string_view body) {
  // A blank body counts as an empty object, so routes that take no body see every member as absent
  // rather than failing.
  if (text::is_blank(body)) return {OJson::object(), false};
  auto parsed = json::parse(body);
  if (parsed) return {std::move(*parsed), false};
  // A text that fails to parse becomes null, so member finds nothing in it; non_finite is set only
  // when the parse error is OutOfRange.
  return {OJson(nullptr), parsed.error().is(ErrorCode::OutOfRange)};
}

namespace {

nlohmann::json sorted_value(const OJson& value, bool widen) {
  switch (value.type()) {
    case OJson::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      // Copying into nlohmann::json's default map-backed object is what sorts the keys; if the
      // source holds a key twice, the later copy overwrites the earlier one.
      for (const auto& [k, v] : value.items()) out[k] = sorted_value(v, widen);
      return out;
    }
    case OJson::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& v : value) out.push_back(sorted_value(v, widen));
      return out;
    }
    case OJson::value_t::string: return value.get<std::string>();
    case OJson::value_t::boolean: return value.get<bool>();
    case OJson::value_t::number_integer: return value.get<std::int64_t>();
    case OJson::value_t::number_unsigned: return value.get<std::uint64_t>();
    case OJson::value_t::number_float: {
      const double d = value.get<double>();
      // The shortest form of a 32-bit float reads back as that float exactly.
      return widen ? static_cast<double>(static_cast<float>(d)) : d;
    }
    // Null, and any type not listed above, becomes JSON null.
    default: return nullptr;
  }
}

}  // namespace

nlohmann::json sorted(const OJson& value) { return sorted_value(value, false); }
nlohmann::json sorted_widened(const OJson& value) { return sorted_value(value, true); }

std::string json_text(const nlohmann::json& value) {
  try {
    return value.dump();  // the default object type keeps keys sorted by bytes; non-finite as null
  } catch (...) {
    // dump throws on text that is not UTF-8, so the reply degrades to an empty object instead of
    // failing.
    return "{}";
  }
}

std::string json_text(const OJson& value) {
  try {
    // This outer catch also covers exceptions thrown while converting, before any text is written.
    return json_text(sorted(value));
  } catch (...) {
    return "{}";
  }
}

std::optional<std::string> pick_view(const OJson& body) {
  // "view" wins over "path"; a non-string "view" falls through to "path".
  if (auto v = string_member(body, "view")) return v;
  return string_member(body, "path");
}

DebugReply bad_request(std::string_view message) { return DebugReply{400, error_body(message)}; }

DebugReply reply_from_result(const Result<nlohmann::json>& result) {
  // A failure becomes 500 with the error's message; a success is returned as given.
  if (!result) return DebugReply{500, error_body(result.error().message)};
  return DebugReply{200, *result};
}

namespace {

bool has_control_char(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // This catches the C0 controls, including NUL, and DEL, so "a\tb" is refused.
    return u < 0x20 || u == 0x7F;
  });
}

std::optional<std::string> usable_root(const OJson& holder) {
  auto root = string_member(holder, "root");
  // A blank root counts as absent, so the pushed state is tried next.
  if (!root || text::is_blank(*root)) return std::nullopt;
  return root;
}

}  // namespace

Result<std::filesystem::path> debug_workspace_root(const Stores& stores, const OJson& body) {
  auto root = usable_root(body);
  if (!root) {
    // The state is used only when it parses and has a "workspace" object with a non-blank string
    // root; otherwise the error below is returned.
    auto state = json::parse(read_debug_state(stores));
    if (state) {
      if (const OJson* ws = member(*state, "workspace"); ws && ws->is_object()) root = usable_root(*ws);
    }
  }
  if (!root) return fail(ErrorCode::InvalidArgument, std::string("workspace root not available: open a workspace first or pass {root}"));
  // A path with NUL or control characters is no folder a tool means.
  if (has_control_char(*root)) return fail(ErrorCode::InvalidArgument, std::string("invalid root: control character in path"));
  // Resolution is left to storage, and its error is passed on unchanged.
  auto resolved = storage::resolve_workspace_root(*root, storage::disk_at(*root));
  if (!resolved) return fail(resolved.error());
  return *resolved;
}

std::optional<std::string> query_action(std::string_view query) {
  std::size_t start = 0;
  // `<=` lets a trailing empty piece be checked. For an empty query there is one empty piece, then
  // start becomes 1 and the loop ends.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    // Nothing is percent-decoded, and the first piece named exactly "action" wins:
    // "x=1&action=error" gives "error", "action=" gives "", and a bare "action" with no "=" is
    // skipped.
    if (const auto eq = piece.find('='); eq != std::string_view::npos && piece.substr(0, eq) == "action") {
      return std::string(piece.substr(eq + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<DebugLogEntry> filter_by_action(const std::vector<DebugLogEntry>& entries, std::string_view action) {
  std::vector<DebugLogEntry> out;
  for (const auto& e : entries) {
    // Entries with no action never match, and the comparison is exact and case-sensitive.
    if (e.action && *e.action == action) out.push_back(e);
  }
  return out;
}

std::vector<DebugLogEntry> filter_error_entries(const std::vector<DebugLogEntry>& entries) {
  return filter_by_action(entries, "error");
}

}  // namespace tesselog::debug_server
