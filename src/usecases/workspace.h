// The use cases: one function per workflow, each change of a workspace's files and
// each AI run. One that writes takes the workspace write lock itself, makes its
// change and runs its follow-up steps before it lets go, so every caller (a command,
// a debug route, a test) gets the same behaviour. Callers read their arguments and
// shape the answer; nothing else.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "graph/history.h"
#include "storage/disk.h"
#include "storage/kept.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "usecases/use_case.h"
#include "util/result.h"

namespace tesselog::usecases {

// What the program keeps between its commands: a value it owns and hands to each
// command it runs (commands::Context::state), never a table of the process. The
// graph edit histories (graph/history.h) and the marks of the graph files it last
// read whole or wrote (lent to each workspace it opens, storage/kept.h).
struct ProgramState {
  graph::EditHistories histories;
  std::shared_ptr<storage::FileMarks> file_marks = std::make_shared<storage::FileMarks>();
};

// A workspace the use cases act on, as its command opened it (open_workspace): its
// root as given, and the folder opened then, which the command keeps until it ends
// whatever the path leads to meanwhile. While it lives the folder is in scope on
// the thread that opened it (storage/inside.h); it goes on that thread.
struct Workspace {
  Workspace() = default;
  Workspace(std::filesystem::path root_, storage::WorkspaceScope held_, std::shared_ptr<ProgramState> state_)
      : root(std::move(root_)), held(std::move(held_)), state(std::move(state_)) {}

  std::filesystem::path root;
  storage::WorkspaceScope held;
  // The state of the program that runs the command (never null once opened).
  std::shared_ptr<ProgramState> state;

  const std::shared_ptr<const storage::OpenedWorkspace>& opened() const { return held.workspace(); }
};

// Which follow-up steps a use case runs once its main change is made. `All` keeps
// every derived file in step (the page's commands); the debug bridge's changes run
// none (its record save is a use case of its own, usecases::save_bridge_record).
enum class FollowUps { All, Bridge };

// The workspace of a root given as text (storage::open_workspace_root), opened on
// `disk`, the disk of the context running the command, with `state`, the state of
// the program running it; the resolver's error when it is none. Without a state
// (a test's single step) the workspace gets one of its own: nothing it does is
// remembered past it.
Result<Workspace> open_workspace(std::string_view root_text, storage::Disk& disk,
                                 std::shared_ptr<ProgramState> state);
Result<Workspace> open_workspace(std::string_view root_text, storage::Disk& disk);

// The disk of the context running a command, in scope on its thread while the
// command runs (storage::DiskScope): the files it reaches outside any workspace
// go through it.
using DiskScope = storage::DiskScope;

// Takes the workspace's write lock (storage/lock.h), keyed by the folder it opened.
[[nodiscard]] inline storage::WriteLock lock(const Workspace& ws) { return storage::lock_workspace(ws.opened()); }

}  // namespace tesselog::usecases
