// Each area adds its commands here; `build_command_table` joins them.
#pragma once

#include <vector>

#include "commands/command.h"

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
std::vector<Command> graph_commands();

// The application-information answer, also used by the update check.
Json cmd_get_app_info();

std::vector<Command> build_command_table();

}  // namespace tesselog::commands
