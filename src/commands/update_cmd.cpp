// The update check command: the check of usecases/update_check.h on the built-in
// manifest address, answered as JSON.
#include "commands/table.h"
#include "usecases/update_check.h"

namespace tesselog::commands {

std::vector<Command> update_commands() {
  namespace up = usecases::update;
  return {
      entry<up::CheckForAppUpdate>("check_for_app_update", Mode::Remote, {}, no_args,
                                   [](const up::AppUpdateCheck& answer) { return up::to_json(answer); }),
  };
}

}  // namespace tesselog::commands
