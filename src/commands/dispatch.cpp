#include "commands/dispatch.h"

#include <atomic>
#include <thread>

#include "commands/table.h"

namespace tesselog::commands {
namespace {

// Wraps a reply so that it answers once, whatever the command does.
Reply once(Reply reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](Result<Json> r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
}

}  // namespace

std::span<const Command> command_table() {
  static const std::vector<Command> table = build_command_table();
  return table;
}

const Command* find_command(std::string_view name) {
  for (const auto& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(const std::string& name, Json args, Reply reply, std::shared_ptr<Context> ctx) {
  const Command* command = find_command(name);
  if (!command) return false;
  Reply answer = once(std::move(reply));
  if (command->mode == Mode::Sync) {
    answer(run_command(*command, args, *ctx));
    return true;
  }
  // One worker per call: a long AI call must never hold up other commands.
  std::thread([command, args = std::move(args), answer = std::move(answer), ctx = std::move(ctx)]() mutable {
    answer(run_command(*command, args, *ctx));
  }).detach();
  return true;
}

}  // namespace tesselog::commands
