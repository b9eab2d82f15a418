// Goal nodes in the topic graph: their ids, adding or refreshing one, moving one to
// a new id when its goal is renamed, and creating a goal file together with its node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "goals/store.h"
#include "graph/model.h"
#include "util/result.h"

namespace tesselog::graph {

// "g_" + slugify(name).
std::string goal_node_id(std::string_view name);

// The goal's node id. The first node with that id, if any, is kept (a goal node
// gets the progress); otherwise a goal node is appended at node_position.
std::string ensure_goal_node(Graph& g, std::string_view name, std::uint8_t progress);

// The graph after a goal's node takes a new id: edges follow it (an edge that would
// duplicate an existing pair is dropped), and the old node goes.
void move_goal_node(Graph& g, const Node::Goal& old_node, const std::string& new_id, const std::string& new_name);

// goals::ensure_goal_file, then the goal's node is put into the graph with the
// progress the file holds (a failed graph save is only reported on stderr); answers
// the goal as read back.
Result<goals::Goal> create_goal_with_node(const std::filesystem::path& root, std::string_view name);

}  // namespace tesselog::graph
