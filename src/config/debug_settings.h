// Whether the local debug HTTP server runs, and on which port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesselog::config {

struct DebugServerSettings {
  std::uint16_t port;
  bool enabled;

  bool operator==(const DebugServerSettings&) const = default;
};

// The environment variable TESSELOG_DEBUG_SERVER ("1"/"true" on, "0"/"false" off,
// compared lower-cased and untrimmed; the port is then 9881) decides first;
// otherwise the global file's [debug] table, a port of 0 meaning 9881. A missing,
// unreadable or invalid global file gives (9881, off). Never fails; logs under
// `tesselog_lib::config`.
DebugServerSettings debug_server_settings();

// Unicode lower-casing (full case mapping, root locale, final sigma in context),
// as the variable is compared. Takes UTF-8; an invalid byte reads as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace tesselog::config
