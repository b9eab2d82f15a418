// The update check command: the check of usecases/update_check.h on the built-in
// manifest address, answered as JSON.
#include "commands/table.h"
#include "usecases/update_check.h"
#include "util/version.h"

namespace tesselog::commands {

std::vector<Command> update_commands() {
  return {
      {"check_for_app_update",
       Mode::Remote,
       {},
       [](const Args&, Context&) -> Result<Json> {
         auto answer =
             usecases::update::check_for_app_update_at({.url = usecases::update::manifest_url()}, version::kText);
         return usecases::update::to_json(answer);
       }},
  };
}

}  // namespace tesselog::commands
