// Graph insights on generated graphs of 10k and 100k nodes (about 3 edges per node):
// compute_graph_insights alone, and get_graph_insights end to end (load graph.json,
// compute, answer as compact JSON text). Each case reports its peak heap use during
// one call ("peak_MiB"), counted by the allocation hooks below.
//
//   graph_insights_bench                      run the benchmarks
//   graph_insights_bench --export=DIR         write DIR/graph_{10000,100000}.txt
//                                             (node count, then one "from to" index
//                                             pair per edge) for graph_insights_igraph.py
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <malloc.h>
#include <new>
#include <random>
#include <string>
#include <unordered_map>

#include <unistd.h>

#include "commands/dispatch.h"
#include "graph/insights.h"
#include "graph/store.h"

#include "graph_gen.h"
#include "heap_peak.h"

namespace {
using bench::generate_graph;

namespace fs = std::filesystem;
using tesselog::graph::Edge;
using tesselog::graph::Graph;
using tesselog::graph::Node;

const Graph& graph_of(std::size_t n) {
  static std::map<std::size_t, Graph> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, generate_graph(n)).first;
  return it->second;
}

void BM_ComputeGraphInsights(benchmark::State& state) {
  const Graph& g = graph_of(static_cast<std::size_t>(state.range(0)));
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto base = g_live.load();
    g_peak.store(base);
    auto insights = tesselog::graph::compute_graph_insights(g);
    benchmark::DoNotOptimize(insights);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["nodes"] = static_cast<double>(g.nodes.size());
  state.counters["edges"] = static_cast<double>(g.edges.size());
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// A workspace holding the generated graph.json, removed at exit.
struct Workspace {
  fs::path root;
  explicit Workspace(std::size_t n) {
    root = fs::temp_directory_path() / ("tesselog-insights-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    fs::create_directories(root);
    if (!tesselog::graph::save_graph(root, graph_of(n))) std::abort();
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_GetGraphInsightsCommand(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Workspace ws(n);
  run_workspace_command(state, "get_graph_insights", ws.root);
}

// The share of the command that is reading graph.json, for reading the figure above.
void BM_LoadGraph(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Workspace ws(n);
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto base = g_live.load();
    g_peak.store(base);
    auto g = tesselog::graph::load_graph(ws.root);
    benchmark::DoNotOptimize(g);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// The fastest of five runs as well: on a loaded machine the mean says more about the
// load than about the code, and igraph's figures (graph_insights_igraph.py) are best-of.
BENCHMARK(BM_ComputeGraphInsights)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
BENCHMARK(BM_GetGraphInsightsCommand)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGraph)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int export_graphs(const fs::path& dir) {
  fs::create_directories(dir);
  for (std::size_t n : {10'000u, 100'000u}) {
    const Graph& g = graph_of(n);
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) index.emplace(g.nodes[i].id(), i);
    std::ofstream out(dir / ("graph_" + std::to_string(n) + ".txt"));
    out << g.nodes.size() << "\n";
    for (const auto& e : g.edges) out << index.at(e.from) << " " << index.at(e.to) << "\n";
    if (!out) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--export=")) return export_graphs(arg.substr(9));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
