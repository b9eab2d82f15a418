// Graph insights: which nodes are central (PageRank, 20 power iterations, damping
// 0.85, no redistribution of dangling mass), which belong together (bounded
// depth-first communities seeded from the best-connected nodes), the ten
// best-connected nodes and up to ten bridges between communities.
//
// Only node ids, kinds and labels and the two ends of each edge are read. Direction,
// self-loops and repeated edges do not matter; an edge end need not be a node. Every
// text order is by UTF-8 bytes and every sort is stable, so ties keep node-list order.
//
// Ids are interned once and numbered in byte order; neighbour lists are index ranges,
// so the iterations compare no text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/graph_text.h"
#include "graph/model.h"
#include "util/json.h"

namespace tesselog::graph {

struct ScoredNode {
  std::string id;
  std::string label;
  std::string_view node_type;  // "record", "goal" or "topic"
  double score = 0;
  std::optional<std::uint64_t> degree;  // absent when the id has no neighbour
  bool operator==(const ScoredNode&) const = default;
};

struct BridgeNode {
  std::string id;
  std::string label;
  std::string_view node_type;
  std::uint64_t communities_linked = 0;
  bool operator==(const BridgeNode&) const = default;
};

struct GraphInsights {
  std::vector<ScoredNode> pagerank;  // score descending, scores summing to 1
  // Community number (the index) → its ids in byte order.
  std::vector<std::vector<std::string>> communities;
  std::vector<ScoredNode> god_nodes;  // at most 10, degree descending
  std::vector<BridgeNode> bridges;    // at most 10, communities linked descending
  bool operator==(const GraphInsights&) const = default;
};

// Pure; never fails.
GraphInsights compute_graph_insights(const Graph& g);
// The same from the graph's nodes and edges as views (`read_graph_views`).
GraphInsights compute_graph_insights(std::span<const TextNode> nodes, std::span<const TextEdge> edges);

// The reply as compact JSON text, keys in field order, `degree` left out when
// absent; the one writer, written without a tree.
std::string graph_insights_text(const GraphInsights& insights);
// The same text as a command's answer (written once, straight into the reply).
json::Json graph_insights_reply(const GraphInsights& insights);
// The same as a value.
json::Json graph_insights_to_json(const GraphInsights& insights);
// The debug-bridge value form: the same content with every object's keys in byte order.
nlohmann::json graph_insights_to_json_value(const GraphInsights& insights);

}  // namespace tesselog::graph
