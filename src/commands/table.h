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
std::vector<Command> ai_assist_commands();
std::vector<Command> graph_commands();
std::vector<Command> report_commands();
std::vector<Command> topic_commands();
std::vector<Command> debug_commands();

// The application-information answer, also used by the update check.
Json cmd_get_app_info();

// Stores the debug server's switch and port in the global configuration file
// (a port of 0 stores 9881); counts from the next start.
Status write_debug_server_config(bool enable, std::uint16_t port);

std::vector<Command> build_command_table();

}  // namespace tesselog::commands
