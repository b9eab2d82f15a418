// The debug server's switch and port as start-up sees them.
#pragma once

#include "shell_core/lifecycle.h"

namespace tesselog::shell {

// Until the configuration's debug_server_settings() is wired in here, the debug
// server is off on its default port.
DebugSwitch debug_server_switch();

}  // namespace tesselog::shell
