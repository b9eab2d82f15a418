// The derived pages of a workspace — the goal index, the topic index and one page
// per topic — rebuilt from the data files, and the records of the window the graph
// is rebuilt from. This layer writes only these rebuilt pages; the steps that make
// the data files follow a change, and ask for the pages, are the use cases'
// (usecases/follow_ups.h). Nothing reads these pages back, except a delete that
// writes only the topic pages whose text changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "goals/store.h"
#include "graph/model.h"
#include "journal/record.h"
#include "util/result.h"

namespace tesselog::derived {

namespace fs = std::filesystem;

// The kinds of change that ask for the derived pages (and the graph) to follow
// (usecases::refresh_derived_views).
enum class DerivedChange { Full, RecordDeleted, GoalCreated, GoalDeleted, GoalProgress, GoalRenamed, TopicLinks, TopicRenamed };

// The number of local calendar days the graph is rebuilt from.
inline constexpr int kGraphWindowDays = 400;

// Today's local date and the days before it, newest first: whole civil days, so a
// summer-time change neither skips nor repeats a date.
std::vector<std::string> recent_dates(int days);

// The records of the window, newest day first, each day in time order (equal times
// in folder order). Each month folder is listed once.
std::vector<journal::Record> recent_records(const fs::path& root);

// `.system/goals/_index.md`: "写入 goals/_index.md 失败: {e}" on failure. The second
// form takes the goals already read (their headers suffice).
Status write_goals_index(const fs::path& root);
Status write_goals_index(const fs::path& root, const std::vector<goals::Goal>& goals);
// `.system/topics/_index.md`: "创建 topics 目录失败: {e}" / "写入 topics/_index.md 失败: {e}".
Status write_topics_index(const fs::path& root);
Status write_topics_index(const fs::path& root, const graph::Graph& g);
// One page per topic node; the first failed write ends the step with
// "写入主题文件 {name} 失败: {e}". Pages are never deleted. With `only_changed`, a
// page whose file already holds its text is left alone.
Status write_topic_files(const fs::path& root);
Status write_topic_files(const fs::path& root, const graph::Graph& g, bool only_changed = false);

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
