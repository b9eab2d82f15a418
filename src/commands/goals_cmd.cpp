// The goal commands: create, read, list, re-rate, rename and delete goals. The four
// that change files call the goal use cases (usecases/goals.h).
#include "commands/replies.h"
#include "commands/table.h"
#include "goals/store.h"
#include "storage/store.h"
#include "usecases/goals.h"
#include "usecases/reads.h"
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
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  auto goal = goals::read_goal_file(*root, name);
  if (!goal) return fail(goal.error());
  std::string out;
  out.reserve(goals::goal_json_size(*goal));
  goals::append_goal_json(out, *goal);
  return json::raw_json(out);
}

Result<Json> list_goals(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return usecases::list_goals(*ws);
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
      {"list_goals", Mode::Async, {"root"}, list_goals, usecases::list_goals},
      {"read_goal", Mode::Async, {"root", "name"}, read_goal},
      {"create_goal", Mode::Async, {"root", "name"}, create_goal, usecases::create_goal},
      {"delete_goal", Mode::Async, {"root", "name"}, delete_goal, usecases::delete_goal},
      {"rename_goal", Mode::Async, {"root", "oldName", "newName"}, rename_goal, usecases::rename_goal},
      {"update_goal_progress", Mode::Async, {"root", "name", "progress"}, update_goal_progress,
       usecases::update_goal_progress},
  };
}

}  // namespace tesselog::commands
