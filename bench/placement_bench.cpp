// Node placement on journal-shaped graphs of 1k, 2.2k, 4.2k, 10k and 100k nodes
// (about three edges per node): a whole graph placed from scratch, and ten new
// records joining a placed graph; and whole graphs of records linking two topics
// taken at random. Each case runs the current placement and, beside it in the
// same run, the placement as it was before (bench/placement_before.h), so the ratio
// holds whatever the machine's load.
//
//   placement_bench [--benchmark_filter=...]
//
// Counters: nodes, edges, and "overlap_pct", the share of nodes whose centre lies
// within 40 (a drawn node's width) of another's after placement.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graph/placement.h"

#include "placement_before.h"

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
Graph journal_with_new_records(std::size_t n, bool before) {
  Graph g = journal(n);
  if (before) {
    bench::before::place_new_nodes(g);
  } else {
    tesselog::graph::place_new_nodes(g);
  }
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

template <bool kBefore>
void run(benchmark::State& state, const Graph& input) {
  Graph placed;
  for (auto _ : state) {
    state.PauseTiming();
    placed = input;
    state.ResumeTiming();
    if constexpr (kBefore) {
      benchmark::DoNotOptimize(bench::before::place_new_nodes(placed));
    } else {
      benchmark::DoNotOptimize(tesselog::graph::place_new_nodes(placed));
    }
  }
  state.counters["nodes"] = static_cast<double>(input.nodes.size());
  state.counters["edges"] = static_cast<double>(input.edges.size());
  state.counters["overlap_pct"] = overlap_pct(placed);
}

template <bool kBefore>
void BM_PlaceWholeGraph(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.try_emplace(state.range(0), journal(static_cast<std::size_t>(state.range(0)))).first;
  run<kBefore>(state, it->second);
}

template <bool kBefore>
void BM_PlaceRandomPairs(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.try_emplace(state.range(0), random_pairs(static_cast<std::size_t>(state.range(0)))).first;
  run<kBefore>(state, it->second);
}

template <bool kBefore>
void BM_PlaceTenNewRecords(benchmark::State& state) {
  static std::map<std::int64_t, Graph> cache;
  auto it = cache.find(state.range(0));
  if (it == cache.end()) {
    it = cache.emplace(state.range(0), journal_with_new_records(static_cast<std::size_t>(state.range(0)), kBefore)).first;
  }
  run<kBefore>(state, it->second);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 2200, 4200, 10000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// A catch-up's sizes: placed once each.
void big(benchmark::internal::Benchmark* b) { b->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1); }

BENCHMARK(BM_PlaceWholeGraph<true>)->Name("before/whole")->Apply(sizes);
BENCHMARK(BM_PlaceWholeGraph<false>)->Name("after/whole")->Apply(sizes);
BENCHMARK(BM_PlaceWholeGraph<true>)->Name("before/whole")->Apply(big);
BENCHMARK(BM_PlaceWholeGraph<false>)->Name("after/whole")->Apply(big);
// The placement before took over a minute on 100k random pairs, as ten times the
// 10k figure shows it growing: it runs at 10k only.
BENCHMARK(BM_PlaceRandomPairs<true>)->Name("before/random_pairs")->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlaceRandomPairs<false>)->Name("after/random_pairs")->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlaceRandomPairs<false>)->Name("after/random_pairs")->Apply(big);
BENCHMARK(BM_PlaceTenNewRecords<true>)->Name("before/ten_new")->Apply(sizes);
BENCHMARK(BM_PlaceTenNewRecords<false>)->Name("after/ten_new")->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
