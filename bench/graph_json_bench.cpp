// graph.json read and written on generated graphs of 10k and 100k nodes, each figure
// beside its baseline in the same run:
//   Parse/Tree    the strict tree reader then the decoder (how graph.json was read)
//   Parse/Stream  read_graph_text (validated whole, decoded straight into the model)
//   Load          load_graph end to end, beside ReadFloor (reading the file's bytes)
//   Write/Tree    dump_pretty(graph_to_json(g)) (how graph.json was written)
//   Write/Text    graph_text(g, pretty)
//   Save          save_graph end to end, beside SaveFloor (read the file once, write
//                 the same bytes with write_file_atomic: temp file, fsync, rename)
//   GetGraph/Tree the get_graph answer through a tree; GetGraph the command as it is
// "bytes_per_second" is graph.json's size over the time. No allocation counting here
// (it would slow what is measured); graph_insights_bench reports peak heap.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <unistd.h>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "graph/graph_text.h"
#include "graph/store.h"
#include "shell_core/command_table.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"

#include "graph_gen.h"

namespace {

namespace fs = std::filesystem;
using tesselog::graph::Graph;
namespace json = tesselog::json;

struct Fixture {
  Graph graph;
  std::string text;  // graph.json as saved
  fs::path root;
  // The workspace opened as a command opens it, with the program's file marks.
  std::optional<tesselog::storage::OpenedRoot> opened;
  explicit Fixture(std::size_t n) : graph(bench::generate_graph(n)) {
    root = fs::temp_directory_path() / ("tesselog-graph-json-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    fs::create_directories(root);
    auto ws = tesselog::storage::open_workspace_root(root.string(), tesselog::storage::real_disk(),
                                                     std::make_shared<tesselog::storage::FileMarks>());
    if (!ws) std::abort();
    opened.emplace(std::move(*ws));
    auto saved = tesselog::graph::save_graph(root, graph);
    if (!saved) std::abort();
    graph = std::move(*saved);
    text = *tesselog::storage::read_file_if_exists(tesselog::storage::graph_path(root)).value();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& f = cache[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

template <class F>
void run(benchmark::State& state, F body) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) body(f);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
  state.counters["graph_json_MB"] = static_cast<double>(f.text.size()) / 1e6;
}

void BM_ParseTree(benchmark::State& s) {
  run(s, [](Fixture& f) {
    auto g = json::decode_text<Graph>(f.text);
    if (!g || g->nodes.size() != f.graph.nodes.size()) std::abort();
    benchmark::DoNotOptimize(g);
  });
}
void BM_ParseStream(benchmark::State& s) {
  run(s, [](Fixture& f) {
    auto g = tesselog::graph::read_graph_text(f.text);
    if (!g || g->nodes.size() != f.graph.nodes.size()) std::abort();
    benchmark::DoNotOptimize(g);
  });
}
void BM_Load(benchmark::State& s) {
  run(s, [](Fixture& f) { benchmark::DoNotOptimize(tesselog::graph::load_graph(f.root)); });
}
void BM_ReadFloor(benchmark::State& s) {
  run(s, [](Fixture& f) {
    benchmark::DoNotOptimize(tesselog::storage::read_file_if_exists(tesselog::storage::graph_path(f.root)));
  });
}
void BM_WriteTree(benchmark::State& s) {
  run(s, [](Fixture& f) { benchmark::DoNotOptimize(json::dump_pretty(tesselog::graph::graph_to_json(f.graph))); });
}
void BM_WriteText(benchmark::State& s) {
  run(s, [](Fixture& f) { benchmark::DoNotOptimize(tesselog::graph::graph_text(f.graph, true)); });
}
void BM_Save(benchmark::State& s) {
  run(s, [](Fixture& f) {
    if (!tesselog::graph::save_graph(f.root, f.graph)) std::abort();
  });
}
void BM_SaveFloor(benchmark::State& s) {
  run(s, [](Fixture& f) {
    const auto path = tesselog::storage::graph_path(f.root);
    auto bytes = tesselog::storage::read_file_if_exists(path);
    if (!bytes || !tesselog::storage::write_file_atomic(path, **bytes)) std::abort();
  });
}
void BM_GetGraphTree(benchmark::State& s) {
  run(s, [](Fixture& f) {
    auto g = json::decode_text<Graph>(f.text);
    benchmark::DoNotOptimize(json::dump_compact(tesselog::graph::graph_to_json(*g)));
  });
}
void BM_GetGraph(benchmark::State& s) {
  const auto* command = tesselog::shell::find_command("get_graph");
  tesselog::commands::Context ctx;
  run(s, [&](Fixture& f) {
    auto r = tesselog::commands::run_command(*command, json::Json{{"root", f.root.string()}}, ctx);
    benchmark::DoNotOptimize(json::dump_compact(*r));
  });
}

#define GRAPH_BENCH(fn) BENCHMARK(fn)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(1.0)
GRAPH_BENCH(BM_ParseTree);
GRAPH_BENCH(BM_ParseStream);
GRAPH_BENCH(BM_ReadFloor);
GRAPH_BENCH(BM_Load);
GRAPH_BENCH(BM_WriteTree);
GRAPH_BENCH(BM_WriteText);
GRAPH_BENCH(BM_SaveFloor);
GRAPH_BENCH(BM_Save);
GRAPH_BENCH(BM_GetGraphTree);
GRAPH_BENCH(BM_GetGraph);

}  // namespace

BENCHMARK_MAIN();
