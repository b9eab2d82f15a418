// Rebuilding the graph from the records of a window and the goal files.
//
// Record and goal nodes are dropped and added again from the inputs; topic nodes
// (names, positions, order) and every edge with a topic at one end survive. Each
// record is linked to its goal (when that goal's node exists) and to its topics
// (record_topics.json first, then its own `topics`), and goal–topic edges are
// weighted by how many records name both. Confirmed record–topic edges and
// confirmed "user" goal–topic edges are left alone. Saving the graph then drops the
// edges of records and goals that are gone (usecases::rebuild_graph_from_records
// loads, rebuilds and saves it).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "goals/store.h"
#include "graph/compact.h"
#include "graph/model.h"
#include "journal/record.h"
#include "topic_map/record_topic_map.h"
#include "util/result.h"

namespace tesselog::derived {

// The rebuild, on a graph the caller loaded: nothing is read or saved, and
// edges left dangling stay until the graph is saved. Nodes new to the graph are
// placed (graph/placement.h); every node placed before keeps its place.
void rebuild_graph(graph::Graph& g, const std::vector<journal::Record>& records,
                   const std::vector<goals::Goal>& goals, const topic_map::RecordTopics& assigned);
// The same on the compact form: the same graph.
void rebuild_graph(graph::CompactGraph& g, const std::vector<journal::Record>& records,
                   const std::vector<goals::Goal>& goals, const topic_map::RecordTopics& assigned);
// The same with the records handed one at a time, in order, by `records` (which
// may be called more than once): each need live only during its call.
using RecordWalk = std::function<void(const std::function<void(const journal::Record&)>&)>;
void rebuild_graph(graph::CompactGraph& g, const RecordWalk& records, const std::vector<goals::Goal>& goals,
                   const topic_map::RecordTopics& assigned);
// The same with the stored topics looked up by `assigned`: it hands `take` the
// topics the map holds for a record's file name, in order (none when it holds no
// entry), each valid until the rebuild ends.
using AssignedTopics =
    std::function<void(std::string_view filename, const std::function<void(std::string_view)>& take)>;
void rebuild_graph(graph::CompactGraph& g, const RecordWalk& records, const std::vector<goals::Goal>& goals,
                   const AssignedTopics& assigned);

}  // namespace tesselog::derived
