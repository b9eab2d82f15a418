// Where the graph's nodes are drawn. A node is appended at a placeholder place
// (`node_position`: one row per id hash, so a real graph would sit on one line);
// `place_new_nodes` gives every node still at that place, or at the origin, a place
// of its own once, and the caller stores it: the rebuild does so for the nodes it
// adds, and reading the graph for any still left. Every other stored position is a
// place already given (by an earlier placement or by the user's drag) and is kept.
//
// Placement is a force-directed layout (springs along edges, Barnes–Hut repulsion
// between all nodes, a pull to the middle) over the unplaced nodes only, with the
// placed ones held still: new nodes settle near the nodes they link to and nothing
// else moves. A graph with no placed node at all is laid out whole and fitted into
// its placement area. A whole layout of thousands of new nodes goes hubs first:
// the force steps place the goals and topics (each as heavy as it and its records),
// then each record takes the free spot of a lattice over the area nearest the
// middle of what it links to, so its cost grows with the hubs, not the records.
// No new node ends closer than the least gap (50) to any other node: one that
// would takes the nearest clear spot around its place. The result depends on the
// graph alone (node and edge order included), so the same graph is always placed
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "graph/compact.h"
#include "graph/model.h"

namespace tesselog::graph {

// The rectangle a layout of mostly new nodes is placed in: x in [margin, width -
// margin], y in [margin, height - margin]. 760 × 520 (margin 20) up to about 80
// nodes, then growing with the square root of the node count (same aspect), so that
// every node keeps room of its own. A few new nodes among placed ones are not held
// to it: they stay beside what they link to, past its edge if that is where the
// room is, as do nodes the user dragged out of it.
struct PlacementArea {
  float width = 760;
  float height = 520;
  float margin = 20;
};
PlacementArea placement_area(std::size_t node_count);

// Whether `n` still waits for a place: at the origin (a file without positions) or
// exactly where `node_position` puts its id.
bool is_unplaced(const Node& n);
// The same for a node's id and place.
bool is_unplaced_at(std::string_view id, float x, float y);

// Places every unplaced node (see above); answers how many were placed.
std::size_t place_new_nodes(Graph& g);
std::size_t place_new_nodes(CompactGraph& g);
// The same over a node list whose links `links` walks: it hands each edge's ends
// (places in `nodes`, the first node of each id) to its argument, in edge order.
using LinkWalk = std::function<void(const std::function<void(std::uint32_t, std::uint32_t)>&)>;
// `link_count`, when known, is how many edges it walks at most.
std::size_t place_new_nodes(std::vector<Node>& nodes, const LinkWalk& links, std::size_t link_count = 0);

}  // namespace tesselog::graph
