// The goal commands: create, read, list, re-rate, rename and delete goals. The four
// that change files call the goal use cases (usecases/goals.h).
#include <algorithm>

#include "commands/replies.h"
#include "commands/table.h"
#include "goals/store.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "usecases/goals.h"
#include "util/json.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;

Result<Json> create_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto goal = usecases::create_goal(*ws, name);
  if (!goal) return fail(goal.error());
  return goals::goal_to_json(*goal);
}

Result<Json> read_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto goal = goals::read_goal_file(*root, name);
  if (!goal) return fail(goal.error());
  std::string out;
  out.reserve(goals::goal_json_size(*goal));
  json::TextWriter w(out, false);
  goals::write_goal(w, *goal);
  return json::raw_json(out);
}

Result<Json> list_goals(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  // Each goal written as it is read: the answer is never a tree. Its room is taken
  // at once from the goal files' sizes (an answer takes about three to four bytes
  // per byte of file; room not written is never touched), and grown, at least
  // twofold, before a goal that would not fit.
  std::string out;
  std::uint64_t file_bytes = 0;
  for (const auto& e : storage::disk().entries(goals::goals_dir(*root))) {
    storage::FileInfo info;
    if (!storage::disk().stat(goals::goals_dir(*root) / e.name, info) && info.kind == storage::EntryKind::File) {
      file_bytes += info.size;
    }
  }
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes * 4 + 4096, std::uint64_t{1} << 30)));
  json::TextWriter w(out, false);
  w.begin_array();
  goals::for_each_goal_file(*root, goals::GoalDetail::Full, [&](goals::Goal&& g) {
    if (const auto need = out.size() + goals::goal_json_size(g) + 2; need > out.capacity()) {
      out.reserve(std::max(need, 2 * out.capacity()));
    }
    goals::write_goal(w, g);
  });
  w.end_array();
  return json::raw_json(out);
}

Result<Json> update_goal_progress(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  const auto progress = a.required<std::uint8_t>("progress");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::update_goal_progress(*ws, name, progress));
}

Result<Json> rename_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto old_name = a.required<std::string>("oldName");
  const auto new_name = a.required<std::string>("newName");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::rename_goal(*ws, old_name, new_name));
}

Result<Json> delete_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::delete_goal(*ws, name));
}

}  // namespace

std::vector<Command> goals_commands() {
  return {
      {"list_goals", Mode::Async, list_goals, {.required = {"root"}}},
      {"read_goal", Mode::Async, read_goal, {.required = {"root", "name"}}},
      {"create_goal", Mode::Async, create_goal, {.required = {"root", "name"}}, usecases::create_goal},
      {"delete_goal", Mode::Async, delete_goal, {.required = {"root", "name"}}, usecases::delete_goal},
      {"rename_goal", Mode::Async, rename_goal, {.required = {"root", "oldName", "newName"}}, usecases::rename_goal},
      {"update_goal_progress",
       Mode::Async,
       update_goal_progress,
       {.required = {"root", "name", "progress"}},
       usecases::update_goal_progress},
  };
}

}  // namespace tesselog::commands
