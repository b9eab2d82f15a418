// The usage counters' command (usecases/reads.h).
#include "commands/table.h"
#include "usecases/reads.h"

namespace tesselog::commands {

std::vector<Command> metrics_commands() {
  return {
      entry<usecases::ReadMetrics>("get_metrics", Mode::Async, {"root"}, root_only, as_is),
  };
}

}  // namespace tesselog::commands
