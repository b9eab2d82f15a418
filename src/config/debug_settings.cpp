#include "config/debug_settings.h"

#include "storage/disk.h"
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <system_error>

#include "config/config.h"
#include "config/config_files.h"
#include "config/toml_format.h"
#include "util/env.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::config {

std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

DebugServerSettings debug_server_settings() {
  const auto logger = log::get("tesselog_lib::config");
  if (auto raw = env::get("TESSELOG_DEBUG_SERVER")) {
    const std::string value = unicode_lower(text::lossy_utf8(*raw));
    if (value == "1" || value == "true") {
      logger->info("[debug-config] TESSELOG_DEBUG_SERVER={}; forcing debug server ON", value);
      return {kDefaultDebugPort, true};
    }
    if (value == "0" || value == "false") {
      logger->info("[debug-config] TESSELOG_DEBUG_SERVER={}; forcing debug server OFF", value);
      return {kDefaultDebugPort, false};
    }
    logger->warn("[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER={}", value);
  }

  const fs::path path = global_config_path();
  if (!storage::disk().is_file(path)) return {kDefaultDebugPort, false};
  const std::string shown = text::path_to_text(path);
  auto text = read_config_text(path);
  if (!text) {
    logger->warn("[debug-config] failed to read {}: {}", shown, text.error());
    return {kDefaultDebugPort, false};
  }
  // The parse error names keys and places only, never a value of the file.
  auto parsed = parse_workspace_config(*text);
  if (!parsed) {
    logger->warn("[debug-config] failed to parse {}: {}", shown, parsed.error());
    return {kDefaultDebugPort, false};
  }
  const std::uint16_t port = parsed->debug.port == 0 ? kDefaultDebugPort : parsed->debug.port;
  return {port, parsed->debug.enable};
}

}  // namespace tesselog::config
