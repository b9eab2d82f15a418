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
Result<graph::Graph> create_topic(const Workspace& ws, const std::string& name);

struct TopicRenamed {
  graph::Graph graph;
  bool merged = false;      // the new name was another topic's: the two are one now
  std::string merged_into;  // that topic's name when merged
};
Result<TopicRenamed> rename_topic(const Workspace& ws, const std::string& old_name, const std::string& new_name);

// Removes a topic no record links to.
Result<graph::Graph> delete_topic(const Workspace& ws, const std::string& id);

struct TopicsDeleted {
  graph::Graph graph;
  std::vector<std::string> deleted;  // the names of the topics removed
};
// Removes every listed topic, or none when one of them cannot go.
Result<TopicsDeleted> delete_empty_topics(const Workspace& ws, const std::vector<std::string>& ids);

Result<graph::Graph> link_records_to_topic(const Workspace& ws, const std::string& topic_name,
                                           const std::vector<std::string>& filenames);

// Links a topic to a goal (its one goal: other goal links go), making the goal's file
// and node when the goal has none.
Result<graph::Graph> link_topic_to_goal(const Workspace& ws, const std::string& topic_id, const std::string& goal_name);
Result<graph::Graph> unlink_topic_from_goal(const Workspace& ws, const std::string& topic_id);

}  // namespace tesselog::usecases
