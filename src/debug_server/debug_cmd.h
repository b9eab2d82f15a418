// The debug commands, added to the program's table above this layer
// (shell_core/command_table.h). They reach the bridge's stores through the
// context's `debug` slot, which holds a std::shared_ptr<Stores>.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "commands/command.h"
#include "debug_server/stores.h"
#include "usecases/use_case.h"
#include "util/result.h"

namespace tesselog::debug_server {

std::vector<commands::Command> debug_commands();

// The stores a context carries, or null when it has none.
std::shared_ptr<Stores> context_stores(const commands::Context& ctx);

// Stores the debug server's switch and port in the global configuration file
// (a port of 0 stores 9881); counts from the next start.
inline constexpr struct WriteDebugServerConfig : usecases::WritingSettings {
  Status operator()(bool enable, std::uint16_t port) const;
} write_debug_server_config{};

}  // namespace tesselog::debug_server
