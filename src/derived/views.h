// The derived pages of a workspace — the goal index, the topic index and one page
// per topic — and the one refresh entry point through which a change asks for them
// (and for the graph rebuild) to follow. Nothing reads these pages back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/model.h"
#include "journal/record.h"
#include "util/result.h"

namespace tesselog::derived {

namespace fs = std::filesystem;

enum class DerivedChange { Full, RecordDeleted, GoalCreated, GoalDeleted, GoalProgress, GoalRenamed, TopicLinks, TopicRenamed };

// Runs the steps of the kind, in order. A failing step is logged as a warning
// ("[derived] {step} failed (ignored): {e}") and the next step runs; never fails.
void refresh_derived_views(const fs::path& root, DerivedChange kind);

// The number of local calendar days the graph is rebuilt from.
inline constexpr int kGraphWindowDays = 400;

// Today's local date and the days before it, newest first: whole civil days, so a
// summer-time change neither skips nor repeats a date.
std::vector<std::string> recent_dates(int days);

// The records of the window, newest day first, each day in time order.
std::vector<journal::Record> recent_records(const fs::path& root);

// Rebuilds graph.json from the window's records and every goal.
Status rebuild_recent_graph(const fs::path& root);

// `.system/goals/_index.md`: "写入 goals/_index.md 失败: {e}" on failure.
Status write_goals_index(const fs::path& root);
// `.system/topics/_index.md`: "创建 topics 目录失败: {e}" / "写入 topics/_index.md 失败: {e}".
Status write_topics_index(const fs::path& root);
// One page per topic node; the first failed write ends the step with
// "写入主题文件 {name} 失败: {e}". Pages are never deleted.
Status write_topic_files(const fs::path& root);

// The texts, from a graph or from goals.
std::string topics_index_text(const graph::Graph& g);
std::string topic_page_text(const graph::Graph& g, const graph::Node::Topic& topic);

// Sorts (name, count) by count, larger first, then name by bytes; stable.
void sort_topic_counts(std::vector<std::pair<std::string, std::uint64_t>>& counts);

// The record lines ("- {date} {title}") of a topic's page, in edge order.
std::vector<std::string> topic_linked_records(const graph::Graph& g, const graph::Node::Topic& topic);

// Where a topic's page lies: `topics/{name}.md` ("/" makes sub-folders). None for a
// name that could leave the topics folder (a ".." segment, an absolute name, NUL)
// or would overwrite the index ("_index").
std::optional<fs::path> topic_page_path(const fs::path& root, std::string_view name);

}  // namespace tesselog::derived
