#include "config/debug_settings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <vector>

#include "storage/disk.h"

#include "config/config.h"
#include "config/config_files.h"
#include "config/toml_format.h"
#include "util/env.h"
#include "util/code_point_ranges.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::config {

namespace {
#include "unicode_lower.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

// Whether a cased letter comes next in the given direction, case-ignorable
// characters skipped: the Final_Sigma context, as ICU reads it.
bool cased_letter_next(const std::vector<char32_t>& text, std::size_t at, int step) {
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(at) + step;
       i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
    const char32_t c = text[static_cast<std::size_t>(i)];
    if (text::in_ranges(kCaseIgnorableRanges, c)) continue;
    return text::in_ranges(kCasedRanges, c);
  }
  return false;
}

void append_lower(std::string& out, char32_t c) {
  const auto* it = std::lower_bound(std::begin(kLowerFrom), std::end(kLowerFrom), static_cast<std::uint32_t>(c));
  if (it == std::end(kLowerFrom) || *it != c) {
    text::append_utf8(out, c);
    return;
  }
  const std::uint32_t to = kLowerTo[it - std::begin(kLowerFrom)];
  for (std::uint32_t k = to >> 8; k < (to >> 8) + (to & 0xFF); ++k) text::append_utf8(out, kLowerText[k]);
}
}  // namespace

// The tables are ICU's lower-casing in the root locale, read at build time; in
// the root locale the only mapping that depends on its neighbours is the final
// sigma.
std::string unicode_lower(std::string_view utf8) {
  std::vector<char32_t> text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) text.push_back(text::next_code_point(utf8, i).value_or(0xFFFD));
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCapitalSigma && cased_letter_next(text, i, -1) && !cased_letter_next(text, i, +1)) {
      text::append_utf8(out, kFinalSigma);
    } else {
      append_lower(out, text[i]);
    }
  }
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
  if (!storage::disk_at(path).is_file(path)) return {kDefaultDebugPort, false};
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
