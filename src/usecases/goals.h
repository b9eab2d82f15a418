// Goal use cases: create, re-rate, rename and delete a goal. Each keeps the goal's
// graph node in step and asks the derived views to follow; records that name a goal
// are never rewritten here.
#pragma once

#include <cstdint>
#include <string>

#include "goals/store.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// A new goal file with its graph node (so an edge to the goal is kept).
inline constexpr struct CreateGoal : Writing {
  Result<goals::Goal> operator()(const Workspace& ws, const std::string& name,
                                 FollowUps follow_ups = FollowUps::All) const;
} create_goal{};

// Sets the goal file's progress line to "> {progress}% | {today}" and its node's progress.
inline constexpr struct UpdateGoalProgress : Writing {
  Status operator()(const Workspace& ws, const std::string& name, std::uint8_t progress) const;
} update_goal_progress{};

// Gives the goal file a new name and heading and moves its graph node; every check
// that can refuse the rename runs before any file changes.
inline constexpr struct RenameGoal : Writing {
  Status operator()(const Workspace& ws, const std::string& old_name, const std::string& new_name) const;
} rename_goal{};

// Removes a goal file that no line of its own and no record names.
inline constexpr struct DeleteGoal : Writing {
  Status operator()(const Workspace& ws, const std::string& name) const;
} delete_goal{};

}  // namespace tesselog::usecases
