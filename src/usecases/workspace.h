// The use cases: one function per workflow, each change of a workspace's files and
// each AI run. One that writes takes the workspace write lock itself, makes its
// change and runs its follow-up steps before it lets go, so every caller (a command,
// a debug route, a test) gets the same behaviour. Callers read their arguments and
// shape the answer; nothing else.
#pragma once

#include <filesystem>
#include <string_view>

#include "usecases/use_case.h"
#include "util/result.h"

namespace tesselog::usecases {

// A workspace the use cases act on: its root as `storage::resolve_workspace_root`
// resolved it.
struct Workspace {
  std::filesystem::path root;
};

// Which follow-up steps a use case runs once its main change is made. `All` keeps
// every derived file in step (the page's commands); the debug bridge's changes run
// none (its record save is a use case of its own, usecases::save_bridge_record).
enum class FollowUps { All, Bridge };

// The workspace of a root given as text; the resolver's error when it is none.
Result<Workspace> open_workspace(std::string_view root_text);

}  // namespace tesselog::usecases
