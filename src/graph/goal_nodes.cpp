/*
 * Keeps the graph's goal nodes in step with goal files: an id derived from the goal's name, a node
 * added or its progress refreshed, a node moved to a new id with its edges repointed, and goal
 * creation. create_goal_with_node loads, edits and saves the whole graph on each call, and only
 * after the goal file exists: a failed file write answers the error and leaves the graph alone,
 * while a failed graph save only warns.
 */
#include "graph/goal_nodes.h"

#include <cstdio>

#include "graph/store.h"

namespace tesselog::graph {

std::string goal_node_id(std::string_view name) { return "g_" + slugify(name); }

std::string ensure_goal_node(Graph& g, std::string_view name, std::uint8_t progress) {
  std::string id = goal_node_id(name);
  // find_node gives the first node with that id; if it is another kind (a topic with id "g_t"), it
  // is left unchanged and the id is still answered.
  if (Node* n = find_node(g, id)) {
    if (auto goal = n->as<Node::Goal>()) goal->progress = progress;
    return id;
  }
  // The position depends on the id and on the index the new node will take.
  const auto pos = node_position(id, g.nodes.size());
  g.nodes.push_back(Node::Goal{id, std::string(name), progress, pos.x, pos.y});
  return id;
}

void move_goal_node(Graph& g, const Node::Goal& old_node, const std::string& new_id, const std::string& new_name) {
  Node* existing = find_node(g, new_id);
  // Any node of another kind already at new_id is kept as it is, and no goal node is added.
  if (auto* stale = existing ? existing->as<Node::Goal>() : nullptr) {
    // A leftover node of the new name (its file gone) takes the goal's place: one
    // node per id, with the goal's position and progress.
    stale->progress = old_node.progress;
    stale->x = old_node.x;
    stale->y = old_node.y;
  } else if (!existing) {
    g.nodes.push_back(Node::Goal{new_id, new_name, old_node.progress, old_node.x, old_node.y});
  }
  // Copied first: old_node may be an element of g.nodes, which repoint_node changes when the old
  // node goes.
  const std::string old_id = old_node.id;
  repoint_node(g, old_id, new_id);
}

Result<goals::Goal> create_goal_with_node(const std::filesystem::path& root, std::string_view name) {
  if (auto made = goals::ensure_goal_file(root, name); !made) return fail(made.error());
  // Read back so that an existing file's progress reaches the node; if the read fails, the node
  // gets 0 and the failed result is answered.
  auto goal = goals::read_goal_file(root, name);
  auto graph = load_graph(root);
  ensure_goal_node(graph, name, goal ? goal->progress : 0);
  if (auto saved = save_graph(root, std::move(graph)); !saved) {
    std::fprintf(stderr, "[warn] create_goal: graph node save failed for 「%.*s」: %s\n", static_cast<int>(name.size()),
                 name.data(), saved.error().message.c_str());
  }
  return goal;
}

}  // namespace tesselog::graph
