// The application-information command (usecases/update_check.h), answered on the
// calling thread.
#include "commands/table.h"
#include "usecases/update_check.h"

namespace tesselog::commands {

std::vector<Command> app_commands() {
  return {
      entry<usecases::update::ReadAppInfo>("cmd_get_app_info", Mode::Sync, {}, no_args, as_is),
  };
}

}  // namespace tesselog::commands
