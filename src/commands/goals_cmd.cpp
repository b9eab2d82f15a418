// The goal commands: create, read, list, re-rate, rename and delete goals. Each is
// its use case: the goal changes (usecases/goals.h) and the reads
// (usecases/reads.h).
#include "commands/table.h"
#include "goals/store.h"
#include "usecases/goals.h"
#include "usecases/reads.h"
#include "util/json.h"

namespace tesselog::commands {
namespace {

// The workspace comes first, so the entry opens it only after `name` and `progress` are both read;
// a missing or unreadable argument rejects the call before any workspace is opened.
auto progress_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("name"), a.required<std::uint8_t>("progress")};
}

Json goal_answer(const goals::Goal& goal) { return goals::goal_to_json(goal); }

// Writes the goal's JSON text into one string reserved to goal_json_size, then hands it on as raw
// JSON, where goal_answer instead builds a Json value through goal_to_json.
Json goal_text_answer(const goals::Goal& goal) {
  std::string out;
  out.reserve(goals::goal_json_size(goal));
  goals::append_goal_json(out, goal);
  return json::raw_json(out);
}

}  // namespace

// Changes that answer nothing shape null, create_goal answers the goal it made, and list_goals
// passes its value on as_is because that value is already the answer's JSON.
std::vector<Command> goals_commands() {
  namespace u = usecases;
  return {
      entry<u::ListGoals>("list_goals", Mode::Async, {"root"}, root_only, as_is),
      entry<u::ReadGoal>("read_goal", Mode::Async, {"root", "name"}, root_and_name, goal_text_answer),
      entry<u::CreateGoal>("create_goal", Mode::Async, {"root", "name"}, root_and_name, goal_answer),
      entry<u::DeleteGoal>("delete_goal", Mode::Async, {"root", "name"}, root_and_name, null_answer),
      entry<u::RenameGoal>("rename_goal", Mode::Async, {"root", "oldName", "newName"}, rename_args, null_answer),
      entry<u::UpdateGoalProgress>("update_goal_progress", Mode::Async, {"root", "name", "progress"}, progress_args,
                                   null_answer),
  };
}

}  // namespace tesselog::commands
