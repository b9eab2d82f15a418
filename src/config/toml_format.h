// The text form of `WorkspaceConfig`: parsing with toml++ and a hand-written
// writer. toml++ keeps tables as sorted maps, so the writer is our own: it emits
// the tables and keys in their fixed order with full basic-string escaping, so
// that no outside text can add a key or a table to the file.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"
#include "util/result.h"

namespace tesselog::config {

// Parses a configuration text. Missing tables and keys take their defaults,
// unknown ones are ignored, a key given twice or a value of the wrong type is an
// error. Errors start with kParseError and name the key and the place; they never
// quote a value of the file, which may hold the API key.
Result<WorkspaceConfig> parse_workspace_config(std::string_view text);

// The fixed written form: [workspace], [agent], [ai], [diary], [debug] in that
// order, keys in table order, an empty line before every table but the first,
// absent agent strings left out. Fails (kSerializeError) on an integer above
// the TOML range or a string that is not UTF-8.
Result<std::string> serialize_workspace_config(const WorkspaceConfig& config);

// A TOML basic string of valid UTF-8 text, with quotes, backslashes and every
// control character escaped.
std::string toml_basic_string(std::string_view text);

}  // namespace tesselog::config
