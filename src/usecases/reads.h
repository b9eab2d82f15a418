// Reads that join what more than one store holds, or shape a listing for the page:
// the commands' answers are made here, their adapters only pass them on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "usecases/workspace.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::usecases {

// One record by its file name, with the topics the record-topic map holds for it
// (the editor sends these back when it saves an edit, and the save replaces the
// stored ones with them).
inline constexpr struct ReadRecord : Reading {
  Result<journal::Record> operator()(const Workspace& ws, const std::string& filename) const;
} read_record{};

// The records of one date ("YYYY-MM-DD"), in the order of their times, each with the
// topics the record-topic map holds for it, as read_record answers it.
inline constexpr struct ListDayRecords : Reading {
  Result<std::vector<journal::Record>> operator()(const Workspace& ws, std::string_view date) const;
} list_day_records{};

// Every goal of the workspace sorted by name, as a compact JSON array of the goal
// writer's objects. Each goal is written as it is read: the list is never held whole.
inline constexpr struct ListGoals : Reading {
  json::Json operator()(const Workspace& ws) const;
} list_goals{};

}  // namespace tesselog::usecases
