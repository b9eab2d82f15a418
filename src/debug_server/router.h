// The debug server's router: inspection routes (GET) that read the debug stores,
// control routes (POST) that queue instructions for the page, and data routes
// (POST, under "/data/", debug_server/data_routes.h) that run the use cases.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "debug_server/replies.h"
#include "debug_server/stores.h"

namespace tesselog::debug_server {

// One parsed request; nothing is percent-decoded.
struct DebugRequest {
  std::string method;
  std::string path;   // the target up to its first "?"
  std::string query;  // after it; "" when there is none
  std::string body;   // UTF-8, invalid sequences replaced by U+FFFD
};

// The debugPort every reply reports, whatever port the server listens on.
inline constexpr int kReportedDebugPort = 9881;

DebugReply route_debug_request(const DebugRequest& request, const Stores& stores);

}  // namespace tesselog::debug_server
