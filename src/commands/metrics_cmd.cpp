/*
 * Answers the get_metrics command with a handler written by hand rather than through entry<U>: it
 * opens the workspace named by `root` and returns its loaded metrics as JSON.
 */
#include "commands/table.h"
#include "storage/metrics.h"
#include "storage/store.h"
#include "usecases/workspace.h"

namespace tesselog::commands {
namespace {

Result<Json> get_metrics(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  return storage::metrics_to_json(storage::load_metrics(*root));
}

}  // namespace

std::vector<Command> metrics_commands() {
  return {
      {"get_metrics", Mode::Async, {"root"}, get_metrics},
  };
}

}  // namespace tesselog::commands
