// Counts the nodes of a graph.json that lie on top of another: whose centre is
// closer than a drawn node's size (44, a goal's width) to another node's centre,
// and, apart from that, the pairs closer than the placement's least gap (50, less
// 0.01 for the rounding of stored floats).
//
//   graph_overlap <graph.json>...
//
// One line per file: nodes, overlapping nodes and their share, close pairs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph_text.h"

namespace {

constexpr double kDrawn = 44;
constexpr double kGap = 50;

struct Count {
  std::size_t overlapping = 0;  // nodes within kDrawn of another
  std::size_t close_pairs = 0;  // pairs within kGap
};

Count count(const tesselog::graph::Graph& g) {
  // A grid of gap-sized cells: every pair within the gap lies in neighbouring cells.
  auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / kGap)); };
  auto key = [](std::int64_t cx, std::int64_t cy) { return (cx << 32) ^ (cy & 0xffffffff); };
  std::unordered_map<std::int64_t, std::vector<std::size_t>> grid;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) grid[key(cell(g.nodes[i].x()), cell(g.nodes[i].y()))].push_back(i);
  Count c;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const double x = g.nodes[i].x(), y = g.nodes[i].y();
    bool overlaps = false;
    for (std::int64_t ox = -1; ox <= 1; ++ox) {
      for (std::int64_t oy = -1; oy <= 1; ++oy) {
        const auto it = grid.find(key(cell(x) + ox, cell(y) + oy));
        if (it == grid.end()) continue;
        for (std::size_t j : it->second) {
          if (j == i) continue;
          const double d = std::hypot(x - g.nodes[j].x(), y - g.nodes[j].y());
          if (d < kDrawn) overlaps = true;
          if (d < kGap - 0.01 && j > i) ++c.close_pairs;
        }
      }
    }
    if (overlaps) ++c.overlapping;
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: graph_overlap <graph.json>...\n");
    return 2;
  }
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto g = tesselog::graph::read_graph_text(text);
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot read\n", argv[a]);
      status = 1;
      continue;
    }
    if (!g) {
      std::fprintf(stderr, "%s: %s\n", argv[a], g.error().message.c_str());
      status = 1;
      continue;
    }
    const Count c = count(*g);
    const double share = g->nodes.empty() ? 0 : 100.0 * static_cast<double>(c.overlapping) / static_cast<double>(g->nodes.size());
    std::printf("%s: %zu nodes, %zu overlapping (%.1f %%) within %.0f, %zu pairs within %.0f\n", argv[a], g->nodes.size(), c.overlapping,
                share, kDrawn, c.close_pairs, kGap);
  }
  return status;
}
