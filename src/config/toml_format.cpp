#include "config/toml_format.h"

#include <toml++/toml.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "util/json.h"
#include "util/text.h"

namespace tesselog::config {
namespace {

// Raised inside the readers and the writer below with its kind; caught by
// parse_workspace_config and serialize_workspace_config.
class Fault : public std::runtime_error {
 public:
  Fault(ErrorCode code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

const char* kind_name(toml::node_type t) {
  switch (t) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "datetime";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

std::string where(const toml::source_region& src) {
  if (src.begin.line == 0) return "";
  return " at line " + std::to_string(src.begin.line) + " column " + std::to_string(src.begin.column);
}

// Only the kind of a wrong value is named, never its text.
[[noreturn]] void wrong_type(const toml::node& n, std::string_view key, std::string_view expected) {
  throw Fault(ErrorCode::Corrupt, "invalid type: " + std::string(kind_name(n.type())) + ", expected " +
                                      std::string(expected) + " for key `" + std::string(key) + "`" +
                                      where(n.source()));
}

// A value of the right type outside the range its key holds: the file is not in its
// format, as with a value of the wrong type.
[[noreturn]] void wrong_value(const toml::node& n, std::string_view key, std::string_view shown,
                              std::string_view expected) {
  throw Fault(ErrorCode::Corrupt, "invalid value: " + std::string(shown) + ", expected " + std::string(expected) +
                                         " for key `" + std::string(key) + "`" + where(n.source()));
}

// One table of the document; a missing table reads as an empty one.
class Section {
 public:
  Section(const toml::table& root, std::string_view name, std::string_view record) : name_(name) {
    const toml::node* n = root.get(name);
    if (!n) return;
    table_ = n->as_table();
    if (!table_) wrong_type(*n, name, "struct " + std::string(record));
  }

  void string(std::string_view key, std::string& out) const {
    if (const toml::node* n = find(key)) out = as_string(*n, key);
  }
  void optional_string(std::string_view key, std::optional<std::string>& out) const {
    if (const toml::node* n = find(key)) out = as_string(*n, key);
  }
  void boolean(std::string_view key, bool& out) const {
    const toml::node* n = find(key);
    if (!n) return;
    auto v = n->as_boolean();
    if (!v) wrong_type(*n, path(key), "a boolean");
    out = v->get();
  }
  // A float, or an integer read as that number.
  void f64(std::string_view key, double& out) const {
    const toml::node* n = find(key);
    if (!n) return;
    if (auto f = n->as_floating_point()) {
      out = f->get();
    } else if (auto i = n->as_integer()) {
      out = static_cast<double>(i->get());
    } else {
      wrong_type(*n, path(key), "f64");
    }
  }
  void u64(std::string_view key, std::uint64_t& out) const {
    if (const toml::node* n = find(key))
      out = unsigned_in_range(*n, key, std::numeric_limits<std::uint64_t>::max(), "u64");
  }
  void u16(std::string_view key, std::uint16_t& out) const {
    if (const toml::node* n = find(key)) out = static_cast<std::uint16_t>(unsigned_in_range(*n, key, 0xFFFF, "u16"));
  }

 private:
  const toml::node* find(std::string_view key) const { return table_ ? table_->get(key) : nullptr; }
  std::string path(std::string_view key) const { return std::string(name_) + "." + std::string(key); }

  std::string as_string(const toml::node& n, std::string_view key) const {
    auto v = n.as_string();
    if (!v) wrong_type(n, path(key), "a string");
    return v->get();
  }

  std::uint64_t unsigned_in_range(const toml::node& n, std::string_view key, std::uint64_t max,
                                  std::string_view type) const {
    auto v = n.as_integer();
    if (!v) wrong_type(n, path(key), type);
    const std::int64_t i = v->get();
    if (i < 0 || static_cast<std::uint64_t>(i) > max) {
      wrong_value(n, path(key), "integer `" + std::to_string(i) + "`", type);
    }
    return static_cast<std::uint64_t>(i);
  }

  std::string_view name_;
  const toml::table* table_ = nullptr;
};

// toml++ quotes bits of the offending text in some messages ("saw 'j'", a number
// that does not fit). The file may hold the API key and these texts reach the
// log, so only the names of our own keys and fragments of at most two characters
// are kept; anything longer is replaced.
bool is_config_name(std::string_view s) {
  static constexpr std::string_view names[] = {"workspace",
                                               "agent",
                                               "ai",
                                               "diary",
                                               "debug",
                                               "name",
                                               "use_global",
                                               "model",
                                               "provider",
                                               "api_key",
                                               "api_base",
                                               "useGlobal",
                                               "temperatureOrganize",
                                               "temperatureReport",
                                               "maxTokens",
                                               "requestTimeoutSecs",
                                               "reportTone",
                                               "enableOrganize",
                                               "enableReportAi",
                                               "enableRecommend",
                                               "defaultRatingsSource",
                                               "autoStatAfterSave",
                                               "enable",
                                               "port"};
  for (auto n : names) {
    if (n == s) return true;
  }
  return false;
}

std::string redact_quoted(std::string_view message) {
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    const std::size_t open = message.find('\'', i);
    if (open == std::string_view::npos) {
      out.append(message.substr(i));
      break;
    }
    out.append(message.substr(i, open + 1 - i));
    const std::size_t close = message.find('\'', open + 1);
    const std::string_view inner =
        message.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    if (text::char_count(inner) <= 2 || is_config_name(inner)) {
      out.append(inner);
    } else {
      out.append("…");
    }
    if (close == std::string_view::npos) break;
    out.push_back('\'');
    i = close + 1;
  }
  return out;
}

// toml++ caps nested arrays and inline tables, but not dotted keys: a file of
// `x.a.a.a…` (a few hundred kilobytes) nests tables deeply enough to overflow the
// stack while it is parsed or freed. Our format needs one dot at most, so a file
// with more dots outside strings and comments than any real one holds is refused
// before toml++ sees it. The scan follows TOML's string and comment rules, so
// dots inside values (a report tone of any length) never count.
constexpr std::size_t kMaxDots = 1000;

// Where the first dot beyond the limit stands, as " at line L column C".
std::optional<std::string> too_many_dots(std::string_view s) {
  std::size_t dots = 0, line = 1, line_start = 0, i = 0;
  const auto at = [&](std::size_t k, std::string_view lit) { return s.substr(k, lit.size()) == lit; };
  // Skips a string opened at i by `quote` (one or three characters).
  const auto skip_string = [&](char q, bool multi, bool escapes) {
    i += multi ? 3 : 1;
    const std::string close(multi ? 3 : 1, q);
    while (i < s.size()) {
      const char c = s[i];
      if (escapes && c == '\\') {
        if (i + 1 < s.size() && s[i + 1] == '\n') {
          ++line;
          line_start = i + 2;
        }
        i += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;  // an unterminated single-line string ends at the line
        ++line;
        line_start = i + 1;
      }
      if (at(i, close)) {
        i += close.size();
        // A multi-line string may end with up to two more quotes of its content.
        for (int extra = 0; multi && extra < 2 && i < s.size() && s[i] == q; ++extra) ++i;
        return;
      }
      ++i;
    }
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"') {
      skip_string('"', at(i, "\"\"\""), true);
    } else if (c == '\'') {
      skip_string('\'', at(i, "'''"), false);
    } else {
      if (c == '\n') {
        ++line;
        line_start = i + 1;
      } else if (c == '.' && ++dots > kMaxDots) {
        return " at line " + std::to_string(line) + " column " +
               std::to_string(text::char_count(s.substr(line_start, i - line_start)) + 1);
      }
      ++i;
    }
  }
  return std::nullopt;
}

// ---- writer ----

constexpr std::uint64_t kMaxTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

class Writer {
 public:
  void table(std::string_view name) {
    if (!out_.empty()) out_.push_back('\n');
    out_.append("[").append(name).append("]\n");
  }
  void string(std::string_view key, std::string_view value) {
    if (!text::is_valid_utf8(value))
      throw Fault(ErrorCode::InvalidArgument, "invalid UTF-8 in the value of `" + std::string(key) + "`");
    line(key, toml_basic_string(value));
  }
  void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
  void integer(std::string_view key, std::uint64_t value) {
    if (value > kMaxTomlInteger) {
      throw Fault(ErrorCode::OutOfRange, "integer `" + std::to_string(value) + "` of `" + std::string(key) +
                                             "` is out of range for a TOML integer (at most 9223372036854775807)");
    }
    line(key, std::to_string(value));
  }
  // Shortest round-trip form, always with a decimal point unless it is an
  // exponent form, inf or nan (all valid TOML floats).
  void f64(std::string_view key, double value) { line(key, json::format_double(value)); }

  std::string take() { return std::move(out_); }

 private:
  void line(std::string_view key, std::string_view value) {
    out_.append(key).append(" = ").append(value).push_back('\n');
  }
  std::string out_;
};

}  // namespace

Result<WorkspaceConfig> parse_workspace_config(std::string_view text) {
  if (auto where_dot = too_many_dots(text)) {
    return fail(ErrorCode::Corrupt, std::string(kParseError) + "more than " + std::to_string(kMaxDots) +
                                        " dots outside strings and comments (keys nested too deeply)" + *where_dot);
  }
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(ErrorCode::Corrupt, std::string(kParseError) + redact_quoted(e.description()) + where(e.source()));
  }
  try {
    WorkspaceConfig c;
    const Section ws(root, "workspace", "WorkspaceSection");
    ws.string("name", c.workspace.name);

    const Section agent(root, "agent", "AgentSection");
    agent.boolean("use_global", c.agent.use_global);
    agent.optional_string("model", c.agent.model);
    agent.optional_string("provider", c.agent.provider);
    agent.optional_string("api_key", c.agent.api_key);
    agent.optional_string("api_base", c.agent.api_base);

    const Section ai(root, "ai", "AiSection");
    ai.boolean("useGlobal", c.ai.use_global);
    ai.f64("temperatureOrganize", c.ai.temperature_organize);
    ai.f64("temperatureReport", c.ai.temperature_report);
    ai.u64("maxTokens", c.ai.max_tokens);
    ai.u64("requestTimeoutSecs", c.ai.request_timeout_secs);
    ai.string("reportTone", c.ai.report_tone);
    ai.boolean("enableOrganize", c.ai.enable_organize);
    ai.boolean("enableReportAi", c.ai.enable_report_ai);
    ai.boolean("enableRecommend", c.ai.enable_recommend);

    const Section diary(root, "diary", "DiarySection");
    diary.string("defaultRatingsSource", c.diary.default_ratings_source);
    diary.boolean("autoStatAfterSave", c.diary.auto_stat_after_save);

    const Section debug(root, "debug", "DebugSection");
    debug.boolean("enable", c.debug.enable);
    debug.u16("port", c.debug.port);
    return c;
  } catch (const Fault& e) {
    return fail(e.code(), std::string(kParseError) + e.what());
  }
}

Result<std::string> serialize_workspace_config(const WorkspaceConfig& c) {
  try {
    Writer w;
    w.table("workspace");
    w.string("name", c.workspace.name);

    w.table("agent");
    w.boolean("use_global", c.agent.use_global);
    if (c.agent.model) w.string("model", *c.agent.model);
    if (c.agent.provider) w.string("provider", *c.agent.provider);
    if (c.agent.api_key) w.string("api_key", *c.agent.api_key);
    if (c.agent.api_base) w.string("api_base", *c.agent.api_base);

    w.table("ai");
    w.boolean("useGlobal", c.ai.use_global);
    w.f64("temperatureOrganize", c.ai.temperature_organize);
    w.f64("temperatureReport", c.ai.temperature_report);
    w.integer("maxTokens", c.ai.max_tokens);
    w.integer("requestTimeoutSecs", c.ai.request_timeout_secs);
    w.string("reportTone", c.ai.report_tone);
    w.boolean("enableOrganize", c.ai.enable_organize);
    w.boolean("enableReportAi", c.ai.enable_report_ai);
    w.boolean("enableRecommend", c.ai.enable_recommend);

    w.table("diary");
    w.string("defaultRatingsSource", c.diary.default_ratings_source);
    w.boolean("autoStatAfterSave", c.diary.auto_stat_after_save);

    w.table("debug");
    w.boolean("enable", c.debug.enable);
    w.integer("port", c.debug.port);
    return w.take();
  } catch (const Fault& e) {
    return fail(e.code(), std::string(kSerializeError) + e.what());
  }
}

std::string toml_basic_string(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out.append("\\u00");
          out.push_back(hex[b >> 4]);
          out.push_back(hex[b & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tesselog::config
