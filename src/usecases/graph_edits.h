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
inline constexpr struct LoadPlacedGraph : Completing {
  graph::Graph operator()(const Workspace& ws) const;
} load_placed_graph{};

// The same graph as a command's compact answer. Read straight from the file when no
// node waits for a place (nothing to store, no model built); otherwise as above.
inline constexpr struct PlacedGraphReply : Completing {
  json::Json operator()(const Workspace& ws) const;
} placed_graph_reply{};

inline constexpr struct MoveNode : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& node_id, float x, float y) const;
} move_node{};
// Undo and redo step the graph's edit history; an edit that changed record_topics.json
// (a deleted record-topic link) takes its map entries back with it, and again on redo.
inline constexpr struct UndoGraph : Writing {
  Result<graph::Graph> operator()(const Workspace& ws) const;
} undo_graph{};
inline constexpr struct RedoGraph : Writing {
  Result<graph::Graph> operator()(const Workspace& ws) const;
} redo_graph{};

// Adds or changes an edge (undoable); with all follow-ups the topic pages follow.
inline constexpr struct UpdateEdge : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const graph::Edge& edge,
                                  FollowUps follow_ups = FollowUps::All) const;
} update_edge{};

// Deletes an edge (undoable). With all follow-ups a removed record-topic link also
// leaves record_topics.json, so the next rebuild does not bring it back, and the
// topic pages follow.
inline constexpr struct DeleteEdge : Writing {
  Result<graph::Graph> operator()(const Workspace& ws, const std::string& edge_id,
                                  FollowUps follow_ups = FollowUps::All) const;
} delete_edge{};

}  // namespace tesselog::usecases
