// Node placement on journal-shaped graphs of 1k, 2.2k, 4.2k, 10k and 100k nodes
// (about three edges per node): a whole graph placed from scratch, and ten new
// records joining a placed graph; and whole graphs of records linking two topics
// taken at random. Each case with figures written in bench/placement_figures.md
// reports them beside today's: the placement before hubs-first and the one after it
// as measured then (the earlier code is kept as those figures, not as a copy).
//
//   placement_bench [--benchmark_filter=...]
//
// Counters: nodes, edges, "overlap_pct", the share of nodes whose centre lies within
// 40 (a drawn node's width) of another's after placement, and where written,
// "written_before_ms" and "written_after_ms" beside today's time (the machine's load
// then and now differ: read the two as a guide, not as a ratio of one run).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graph/placement.h"

namespace {

using tesselog::graph::Edge;
using tesselog::graph::EdgeSource;
using tesselog::graph::Graph;
using tesselog::graph::Node;

// A journal: 2 % goals, 13 % topics (each under one goal), the rest records; a
// record links to its goal and one to three of that goal's topics, a topic to its
// goal, and one topic in three to a topic of another goal. Every node sits at its
// placeholder place, as the rebuild leaves it.
Graph journal(std::size_t n) {
  std::uint32_t seed = static_cast<std::uint32_t>(n);
  auto next = [&](std::size_t m) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>((seed >> 8) % m);
  };
  Graph g;
  auto add = [&](Node node) {
    const auto p = tesselog::graph::node_position(node.id(), g.nodes.size());
    node.set_position(p.x, p.y);
    g.nodes.push_back(std::move(node));
  };
  auto link = [&](const std::string& from, const std::string& to) {
    g.edges.push_back({"e_" + from + "_" + to, from, to, 1.0f, EdgeSource::Llm, false});
  };
  const std::size_t goals = std::max<std::size_t>(1, n / 50), topics = std::max<std::size_t>(1, n * 13 / 100);
  auto goal_id = [](std::size_t k) { return "g_目标" + std::to_string(k); };
  auto topic_id = [](std::size_t k) { return "t_主题" + std::to_string(k); };
  for (std::size_t k = 0; k < goals; ++k) add(Node::Goal{goal_id(k), "目标" + std::to_string(k), 30, 0, 0});
  for (std::size_t k = 0; k < topics; ++k) {
    add(Node::Topic{topic_id(k), "主题" + std::to_string(k), 0, 0});
    link(topic_id(k), goal_id(k % goals));
    if (next(3) == 0) link(topic_id(k), topic_id(next(topics)));
  }
  for (std::size_t k = 0; g.nodes.size() < n; ++k) {
    const std::string id = "r_" + std::to_string(20250000 + k) + "_0900";
    add(Node::Record{id, "2025-01-01", "09:00", "记录 " + std::to_string(k), 0, 0});
    const std::size_t goal = next(goals);
    link(id, goal_id(goal));
    const std::size_t count = 1 + next(3);
    for (std::size_t t = 0; t < count; ++t) link(id, topic_id(goal + goals * next(std::max<std::size_t>(1, topics / goals))));
  }
  return g;
}

// Records each linked to two of 200 topics taken at random: a graph with no
// grouping, where a layout cannot keep records apart by their hubs.
Graph random_pairs(std::size_t n) {
  std::uint32_t seed = 7;
  Graph g;
  for (int t = 0; t < 200; ++t) g.nodes.push_back(Node::Topic{"t_" + std::to_string(t), "主题", 0, 0});
  for (std::size_t k = 0; g.nodes.size() < n; ++k) {
    const std::string id = "r_" + std::to_string(20250000 + k) + "_0900";
    g.nodes.push_back(Node::Record{id, "2025-01-01", "09:00", "记录", 0, 0});
    for (int link = 0; link < 2; ++link) {
      seed = seed * 1664525u + 1013904223u;
      const std::string topic = "t_" + std::to_string((seed >> 8) % 200);
      g.edges.push_back({"e_" + id + "_" + topic, id, topic, 1.0f, EdgeSource::Llm, false});
    }
  }
  return g;
}

// The journal placed, then ten new records, each linked to a goal and a topic.
Graph journal_with_new_records(std::size_t n) {
  Graph g = journal(n);
  tesselog::graph::place_new_nodes(g);
  for (std::size_t k = 0; k < 10; ++k) {
    const std::string id = "r_2026010" + std::to_string(k) + "_1000";
    const auto p = tesselog::graph::node_position(id, g.nodes.size());
    g.nodes.push_back(Node::Record{id, "2026-01-01", "10:00", "新记录", p.x, p.y});
    g.edges.push_back({"e_" + id + "_g_目标0", id, "g_目标0", 1.0f, EdgeSource::User, true});
    const std::string topic = "t_主题" + std::to_string(k * 7 % (n * 13 / 100));
    g.edges.push_back({"e_" + id + "_" + topic, id, topic, 1.0f, EdgeSource::Llm, false});
  }
  return g;
}

double overlap_pct(const Graph& g) {
  // A grid of 40-wide cells: only nodes in neighbouring cells can be that close.
  std::map<std::pair<long, long>, std::vector<std::size_t>> cells;
  auto cell = [](float v) { return static_cast<long>(std::floor(v / 40)); };
  for (std::size_t i = 0; i < g.nodes.size(); ++i) cells[{cell(g.nodes[i].x()), cell(g.nodes[i].y())}].push_back(i);
  std::size_t overlapping = 0;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const auto& a = g.nodes[i];
    bool hit = false;
    for (long dx = -1; dx <= 1 && !hit; ++dx) {
      for (long dy = -1; dy <= 1 && !hit; ++dy) {
        const auto it = cells.find({cell(a.x()) + dx, cell(a.y()) + dy});
        if (it == cells.end()) continue;
        for (std::size_t j : it->second) {
          if (j != i && std::hypot(a.x() - g.nodes[j].x(), a.y() - g.nodes[j].y()) < 40) hit = true;
        }
      }
    }
    if (hit) ++overlapping;
  }
  return g.nodes.empty() ? 0.0 : 100.0 * static_cast<double>(overlapping) / static_cast<double>(g.nodes.size());
}

// The figures of bench/placement_figures.md ("Hubs first", 2026-12-16: 4 cores held,
// load about 3), in milliseconds; 0 where the placement before was not run.
struct Written {
  std::string_view name;
  std::int64_t nodes;
  double before_ms, after_ms;
};
constexpr Written kWritten[] = {
    {"whole", 1000, 79.9, 74.6},
    {"whole", 10000, 366, 139},
    {"whole", 100000, 11611, 992},
    {"random_pairs", 10000, 559, 55.7},
    {"random_pairs", 100000, 0, 857},
    {"ten_new", 10000, 9.68, 9.71},
};

void run(benchmark::State& state, std::string_view name, const Graph& input) {
  Graph placed;
  for (auto _ : state) {
    state.PauseTiming();
    placed = input;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tesselog::graph::place_new_nodes(placed));
  }
  state.counters["nodes"] = static_cast<double>(input.nodes.size());
  state.counters["edges"] = static_cast<double>(input.edges.size());
  state.counters["overlap_pct"] = overlap_pct(placed);
  for (const auto& w : kWritten) {
    if (w.name != name || w.nodes != state.range(0)) continue;
    if (w.before_ms > 0) state.counters["written_before_ms"] = w.before_ms;
    state.counters["written_after_ms"] = w.after_ms;
  }
}

void BM_PlaceWholeGraph(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.try_emplace(state.range(0), journal(static_cast<std::size_t>(state.range(0)))).first;
  run(state, "whole", it->second);
}

void BM_PlaceRandomPairs(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.try_emplace(state.range(0), random_pairs(static_cast<std::size_t>(state.range(0)))).first;
  run(state, "random_pairs", it->second);
}

void BM_PlaceTenNewRecords(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.find(state.range(0));
  if (it == cache.end()) {
    it = cache.emplace(state.range(0), journal_with_new_records(static_cast<std::size_t>(state.range(0)))).first;
  }
  run(state, "ten_new", it->second);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 2200, 4200, 10000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// A catch-up's sizes: placed once each.
void big(benchmark::internal::Benchmark* b) { b->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1); }

BENCHMARK(BM_PlaceWholeGraph)->Name("whole")->Apply(sizes);
BENCHMARK(BM_PlaceWholeGraph)->Name("whole")->Apply(big);
BENCHMARK(BM_PlaceRandomPairs)->Name("random_pairs")->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlaceRandomPairs)->Name("random_pairs")->Apply(big);
BENCHMARK(BM_PlaceTenNewRecords)->Name("ten_new")->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
