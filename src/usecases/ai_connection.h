// The AI settings page's connection test: does the configured model answer?
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usecases/workspace.h"

namespace tesselog::usecases {

struct ConnectionCheck {
  bool ok = false;
  std::uint64_t latency_ms = 0;       // 0 when no client could be built
  std::optional<std::string> error;   // the failure's text; none on success
};

// Builds the client of the workspace's effective agent settings and sends one
// prompt; any reply counts. Checks no AI switch, writes no call-log line and emits
// no progress event. Never fails: a client that cannot be built or a failed call
// is a check that is not ok.
inline constexpr struct TestAiConnection : Reading {
  ConnectionCheck operator()(const Workspace& ws) const;
} test_ai_connection{};

}  // namespace tesselog::usecases
