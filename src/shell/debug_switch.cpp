/*
 * Answers a fixed debug-server switch: port 9881, turned off.
 */
#include "shell/debug_switch.h"

namespace tesselog::shell {

DebugSwitch debug_server_switch() { return DebugSwitch{9881, false}; }

}  // namespace tesselog::shell
