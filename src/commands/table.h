// Each area of this layer adds its commands here; `core_commands` joins them. The
// program's table (shell_core/command_table.h) adds the commands of the layers above.
#pragma once

#include <vector>

#include "commands/command.h"
#include "commands/entry.h"

namespace tesselog::commands {

std::vector<Command> app_commands();
std::vector<Command> update_commands();
std::vector<Command> workspace_commands();
std::vector<Command> settings_commands();
std::vector<Command> todos_commands();
std::vector<Command> metrics_commands();
std::vector<Command> journal_commands();
std::vector<Command> goals_commands();
std::vector<Command> stats_commands();
std::vector<Command> ai_commands();
std::vector<Command> ai_assist_commands();
std::vector<Command> graph_commands();
std::vector<Command> report_commands();
std::vector<Command> topic_commands();

// Every command of this layer, in table order.
std::vector<Command> core_commands();

}  // namespace tesselog::commands
