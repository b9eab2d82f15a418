// Rebuilding the graph from the records of a window and the goal files.
//
// Record and goal nodes are dropped and added again from the inputs; topic nodes
// (names, positions, order) and every edge with a topic at one end survive. Each
// record is linked to its goal (when that goal's node exists) and to its topics
// (record_topics.json first, then its own `topics`), and goal–topic edges are
// weighted by how many records name both. Confirmed record–topic edges and
// confirmed "user" goal–topic edges are left alone. The save then drops the edges
// of records and goals that are gone.
#pragma once

#include <filesystem>
#include <vector>

#include "goals/store.h"
#include "graph/model.h"
#include "journal/record.h"
#include "topic_map/record_topic_map.h"
#include "util/result.h"

namespace tesselog::derived {

// Loads, rebuilds and saves the workspace's graph; answers the saved graph or
// save_graph's error text.
Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals);
// The same with the record topics already read (record_topics.json is not read again).
Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals,
                                                const topic_map::RecordTopics& assigned);
// The rebuild alone, on a graph the caller loaded: nothing is read or saved, and
// edges left dangling stay until the graph is saved. Nodes new to the graph are
// placed (graph/placement.h); every node placed before keeps its place.
void rebuild_graph(graph::Graph& g, const std::vector<journal::Record>& records,
                   const std::vector<goals::Goal>& goals, const topic_map::RecordTopics& assigned);

}  // namespace tesselog::derived
