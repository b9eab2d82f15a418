#include "commands/table.h"
#include "storage/metrics.h"
#include "storage/store.h"

namespace tesselog::commands {
namespace {

Result<Json> get_metrics(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return storage::metrics_to_json(storage::load_metrics(*root));
}

}  // namespace

std::vector<Command> metrics_commands() {
  return {
      {"get_metrics", Mode::Async, get_metrics, {.required = {"root"}}},
  };
}

}  // namespace tesselog::commands
