/*
 * Builds one command table, the core commands followed by the debug commands, and looks commands
 * up in it by exact name.
 */
#include "shell_core/command_table.h"

#include <vector>

#include "commands/table.h"
#include "debug_server/debug_cmd.h"

namespace tesselog::shell {
namespace {

std::vector<commands::Command> build_command_table() {
  auto table = commands::core_commands();
  for (auto& c : debug_server::debug_commands()) table.push_back(std::move(c));
  return table;
}

}  // namespace

std::span<const commands::Command> command_table() {
  // A function-local static, built on the first call and initialised only once, even when first
  // calls happen at the same time.
  static const std::vector<commands::Command> table = build_command_table();
  return table;
}

const commands::Command* find_command(std::string_view name) {
  for (const auto& c : command_table()) {
    // A linear scan that returns the first match, so a core command shadows a debug command of the
    // same name.
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool dispatch_command(const std::string& name, commands::Json args, commands::Reply reply,
                      std::shared_ptr<commands::Context> ctx) {
  const commands::Command* command = find_command(name);
  if (!command) return false;
  commands::start_command(*command, std::move(args), std::move(reply), std::move(ctx));
  return true;
}

}  // namespace tesselog::shell
