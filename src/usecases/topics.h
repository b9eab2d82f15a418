// Topic use cases: creating, renaming (merging) and deleting topics, linking records
// to a topic, and linking a topic to a goal or unlinking it. They keep
// `.system/record_topics.json` in step, matching its entries by topic id, so a
// renamed or deleted topic cannot come back at the next rebuild.
#pragma once

#include <string>
#include <vector>

#include "graph/model.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// Adds a topic node; refuses a name whose id another topic's name already has.
inline constexpr struct CreateTopic : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& name) const;
} create_topic{};

struct TopicRenamed {
  graph::Graph graph;
  bool merged = false;      // the new name was another topic's: the two are one now
  std::string merged_into;  // that topic's name when merged
};
inline constexpr struct RenameTopic : Writing {
  Result<TopicRenamed> operator()(const Workspace& ws, const std::string& old_name, const std::string& new_name) const;
} rename_topic{};

// Removes a topic no record links to.
inline constexpr struct DeleteTopic : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& id) const;
} delete_topic{};

struct TopicsDeleted {
  graph::Graph graph;
  std::vector<std::string> deleted;  // the names of the topics removed
};
// Removes every listed topic, or none when one of them cannot go.
inline constexpr struct DeleteEmptyTopics : Writing {
  Result<TopicsDeleted> operator()(const Workspace& ws, const std::vector<std::string>& ids) const;
} delete_empty_topics{};

inline constexpr struct LinkRecordsToTopic : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& topic_name,
                                  const std::vector<std::string>& filenames) const;
} link_records_to_topic{};

// Links a topic to a goal (its one goal: other goal links go), making the goal's file
// and node when the goal has none.
inline constexpr struct LinkTopicToGoal : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& topic_id, const std::string& goal_name) const;
} link_topic_to_goal{};
inline constexpr struct UnlinkTopicFromGoal : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& topic_id) const;
} unlink_topic_from_goal{};

}  // namespace tesselog::usecases
