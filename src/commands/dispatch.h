// The command table and the dispatcher that routes a call by name.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "commands/command.h"

namespace tesselog::commands {

// Answers a call exactly once (later calls are ignored). May be called from any thread.
using Reply = std::function<void(Result<Json>)>;

// Every command of the program, fixed at build time.
std::span<const Command> command_table();

// The entry of a name (exact, byte-wise), or null.
const Command* find_command(std::string_view name);

// Starts the command named `name`. Synchronous commands answer before this returns;
// every other command runs on a worker thread of its own and answers when done.
// Returns false (and does not answer) when no command has the name: the caller
// then rejects with not_found_text(name).
bool dispatch_command(const std::string& name, Json args, Reply reply, std::shared_ptr<Context> ctx);

std::string not_found_text(std::string_view name);

}  // namespace tesselog::commands
