// Graph edit use cases: placing new nodes, moving a node, adding, changing or
// deleting an edge by hand, and undo and redo. Each answers the whole graph as saved.
#pragma once

#include <string>

#include "graph/model.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// The graph to show. Nodes added since the last read (at their placeholder place)
// get a place of their own, once: it is stored, so the graph opens the same way
// every time. A workspace that cannot be written still shows its graph, placed the
// same way (the failed save is logged).
graph::Graph load_placed_graph(const Workspace& ws);

Result<graph::Graph> move_node(const Workspace& ws, const std::string& node_id, float x, float y);
Result<graph::Graph> undo_graph(const Workspace& ws);
Result<graph::Graph> redo_graph(const Workspace& ws);

// Adds or changes an edge (undoable); with all follow-ups the topic pages follow.
Result<graph::Graph> update_edge(const Workspace& ws, const graph::Edge& edge, FollowUps follow_ups = FollowUps::All);

// Deletes an edge (undoable). With all follow-ups a removed record-topic link also
// leaves record_topics.json, so the next rebuild does not bring it back, and the
// topic pages follow.
Result<graph::Graph> delete_edge(const Workspace& ws, const std::string& edge_id, FollowUps follow_ups = FollowUps::All);

}  // namespace tesselog::usecases
