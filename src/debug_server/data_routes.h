// The debug server's data routes (POST, under "/data/"): each opens the workspace
// the request names and runs the use case the command of the same purpose runs.
#pragma once

#include <optional>
#include <string_view>

#include "debug_server/replies.h"
#include "debug_server/stores.h"
#include "util/json.h"

namespace tesselog::debug_server {

// The data route at `path`, if there is one.
std::optional<DebugReply> route_data_request(std::string_view path, const Stores& stores, const json::Json& body);

}  // namespace tesselog::debug_server
