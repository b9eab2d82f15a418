// The reads of a workspace, one use case each: what the commands answer is read
// here, from the stores below (journal, goals, graph, the boards, the metrics), and
// the commands only take their arguments and shape the answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include <optional>

#include "derived/boards.h"
#include "goals/store.h"
#include "graph/insights.h"
#include "graph/model.h"
#include "journal/queries.h"
#include "journal/record.h"
#include "journal/todos.h"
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

// The summaries of one month's records; a negative month names no month folder and
// has none.
inline constexpr struct ListMonthRecords : Reading {
  std::vector<journal::RecordSummary> operator()(const Workspace& ws, std::int32_t year, std::int32_t month) const;
} list_month_records{};

// The years, months and days that hold records.
inline constexpr struct ReadRecordTree : Reading {
  std::vector<journal::RecordTreeYear> operator()(const Workspace& ws) const;
} read_record_tree{};

// The draft's text, or none when there is no draft.
inline constexpr struct ReadDraft : Reading {
  std::optional<std::string> operator()(const Workspace& ws) const;
} read_draft{};

// One goal by its name.
inline constexpr struct ReadGoal : Reading {
  Result<goals::Goal> operator()(const Workspace& ws, const std::string& name) const;
} read_goal{};

// The todo list as stored.
inline constexpr struct ListTodos : Reading {
  Result<std::vector<journal::Todo>> operator()(const Workspace& ws) const;
} list_todos{};

// The topic board: every topic with its records.
inline constexpr struct ReadTopicBoard : Reading {
  derived::TopicBoardData operator()(const Workspace& ws) const;
} read_topic_board{};

// The goal board: every goal with its topics.
inline constexpr struct ReadGoalBoard : Reading {
  Result<derived::GoalBoardData> operator()(const Workspace& ws) const;
} read_goal_board{};

// The graph as stored in graph.json, nothing placed or saved (an empty graph when
// the file is missing or unreadable).
inline constexpr struct ReadGraph : Reading {
  graph::Graph operator()(const Workspace& ws) const;
} read_graph{};

// The insights of the workspace's graph.
inline constexpr struct ReadGraphInsights : Reading {
  graph::GraphInsights operator()(const Workspace& ws) const;
} read_graph_insights{};

// The usage counters (.system/metrics.json) as their JSON answer.
inline constexpr struct ReadMetrics : Reading {
  json::Json operator()(const Workspace& ws) const;
} read_metrics{};

}  // namespace tesselog::usecases
