// How a command is started: its reply answers exactly once, and an asynchronous
// command runs on one of the workers. The table that routes a call by name is
// assembled above the layers that add commands (shell_core/command_table.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands/command.h"

namespace tesselog::commands {

// Answers a call exactly once (later calls are ignored). May be called from any thread.
using Reply = std::function<void(Result<Json>)>;

// Wraps a reply so that it answers exactly once: later answers are ignored, and
// when the last copy is dropped without an answer the call is rejected with
// kUnansweredText. An exception thrown by `reply` itself is swallowed.
Reply answer_once(Reply reply);
inline constexpr std::string_view kUnansweredText = "the call ended without an answer";

// Starts a command. Synchronous commands answer before this returns; every other
// command runs on a worker thread (ctx->workers; a remote one on its own lane) and
// answers when done.
// A worker that cannot be started, a closing program or any exception on the way
// answers with a rejection. Never throws.
void start_command(const Command& command, Json args, Reply reply, std::shared_ptr<Context> ctx) noexcept;

std::string not_found_text(std::string_view name);

}  // namespace tesselog::commands
