// A generated graph for the graph benchmarks (the same graph in each of them).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "graph/model.h"

namespace bench {

using tesselog::graph::Edge;
using tesselog::graph::Graph;
using tesselog::graph::Node;

// Records (60 %), topics (35 %) and goals (5 %); each node starts three edges, most of
// them to a topic, as the rebuild's record-topic links do.
inline Graph generate_graph(std::size_t n) {
  std::mt19937_64 rng(n);
  Graph g;
  g.nodes.reserve(n);
  std::vector<std::size_t> topics;
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = rng() % 100;
    const std::string num = std::to_string(i);
    if (r < 60) {
      g.nodes.push_back(Node::Record{"r_2025" + num + "_0900", "2025-01-01", "09:00", "记录 " + num, 80, 80});
    } else if (r < 95) {
      topics.push_back(i);
      g.nodes.push_back(Node::Topic{"t_主题" + num, "主题" + num, 80, 80});
    } else {
      g.nodes.push_back(Node::Goal{"g_目标" + num, "目标" + num, 10, 80, 80});
    }
  }
  g.edges.reserve(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      const std::size_t j = (rng() % 10 < 7) ? topics[rng() % topics.size()] : rng() % n;
      const auto& from = g.nodes[i].id();
      const auto& to = g.nodes[j].id();
      g.edges.push_back(Edge{"e_" + from + "_" + to, from, to});
    }
  }
  return g;
}

}  // namespace bench
