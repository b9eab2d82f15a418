// The program's command table: the commands of every layer that adds some (the
// command layer's, then the debug bridge's), fixed at build time, and the
// dispatcher that routes a call by name.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace tesselog::shell {

// Every command of the program.
std::span<const commands::Command> command_table();

// The entry of a name (exact, byte-wise), or null.
const commands::Command* find_command(std::string_view name);

// Starts the command named `name` (see commands::start_command). Returns false
// (and does not answer) when no command has the name: the caller then rejects
// with commands::not_found_text(name). Never throws.
bool dispatch_command(const std::string& name, commands::Json args, commands::Reply reply,
                      std::shared_ptr<commands::Context> ctx);

}  // namespace tesselog::shell
