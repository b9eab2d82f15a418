// Writing the pages rebuilt from the data files: the goal index, the topic index
// and one page per topic, each from the text derived/views.h computes. They are
// rebuilt files (storage::Durability::Rebuilt: no flush per file), written by the
// follow-up steps of the use cases (usecases/follow_ups.h) and by the catch-up run.
// This layer sits below both, so that the catch-up can call it.
#pragma once

#include <filesystem>
#include <vector>

#include "goals/store.h"
#include "graph/compact.h"
#include "graph/model.h"
#include "util/result.h"

namespace tesselog::pages {

// `.system/goals/_index.md`, unless it already holds its text:
// "写入 goals/_index.md 失败: {e}" on failure. The first form reads the goals'
// headers itself.
Status write_goals_index(const std::filesystem::path& root);
Status write_goals_index(const std::filesystem::path& root, const std::vector<goals::Goal>& goals);

// `.system/topics/_index.md`, unless it already holds its text: "创建 topics 目录失败: {e}"
// / "写入 topics/_index.md 失败: {e}". The first form reads graph.json itself.
Status write_topics_index(const std::filesystem::path& root);
Status write_topics_index(const std::filesystem::path& root, const graph::Graph& g);
Status write_topics_index(const std::filesystem::path& root, const graph::CompactGraph& g);

// One page per topic node (derived::for_each_topic_page); the first failed write
// ends the step with "写入主题文件 {name} 失败: {e}". Pages are never deleted. With
// `only_changed`, a page whose file already holds its text is left alone.
Status write_topic_files(const std::filesystem::path& root);
Status write_topic_files(const std::filesystem::path& root, const graph::Graph& g, bool only_changed = false);
Status write_topic_files(const std::filesystem::path& root, const graph::CompactGraph& g, bool only_changed = false);

}  // namespace tesselog::pages
