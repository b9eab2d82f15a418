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

// Wraps a reply so that it answers exactly once: later answers are ignored, and
// when the last copy is dropped without an answer the call is rejected with
// kUnansweredText. An exception thrown by `reply` itself is swallowed.
Reply answer_once(Reply reply);
inline constexpr std::string_view kUnansweredText = "the call ended without an answer";

// Every command of the program, fixed at build time.
std::span<const Command> command_table();

// The entry of a name (exact, byte-wise), or null.
const Command* find_command(std::string_view name);

// Starts the command named `name`. Synchronous commands answer before this returns;
// every other command runs on a worker thread of its own (ctx->workers) and
// answers when done. A worker that cannot be started, a closing program or any
// exception on the way answers with a rejection. Returns false (and does not
// answer) when no command has the name: the caller then rejects with
// not_found_text(name). Never throws.
bool dispatch_command(const std::string& name, Json args, Reply reply, std::shared_ptr<Context> ctx);

// Starts a known command; the same as dispatch_command once the name is found.
void start_command(const Command& command, Json args, Reply reply, std::shared_ptr<Context> ctx) noexcept;

std::string not_found_text(std::string_view name);

}  // namespace tesselog::commands
