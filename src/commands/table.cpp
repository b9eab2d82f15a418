/*
 * Builds the layer's command table by calling each area's list in the order given and joining the
 * results, each group's own order kept.
 */
#include "commands/table.h"

namespace tesselog::commands {

std::vector<Command> core_commands() {
  std::vector<Command> table;
  for (auto group : {app_commands, update_commands, workspace_commands, settings_commands, todos_commands,
                     metrics_commands, journal_commands, goals_commands, stats_commands, ai_commands, ai_assist_commands,
                     graph_commands, report_commands, topic_commands}) {
    // Each group returns a new vector by value, so its commands are moved out rather than copied.
    for (auto& c : group()) table.push_back(std::move(c));
  }
  return table;
}

}  // namespace tesselog::commands
