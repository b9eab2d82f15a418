// get_graph through the window's bridge on a workspace's own graph (a catch-up of
// 100k documents: bench/graph_reply_bench.sh makes one), beside its floor, in the
// same run:
//   Floor          read graph.json whole, then write the answer's bytes into memory
//                  of their own (what any reply to the page must hold)
//   Bridge         the page's message routed by the bridge (a worker runs the
//                  command) until its reply to the page is made (BridgeReply)
//   Bridge/Copied  the same, the reply made as a text of its own (encode_bridge_reply),
//                  as it was made before the answer was wrapped where it lies
// Wall time: the command runs on a worker of its own.
//   TESSELOG_BENCH_GRAPH_ROOT=<workspace> graph_reply_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "commands/dispatch.h"
#include "shell_core/bridge.h"
#include "shell_core/plugin_router.h"
#include "shell_core/testing/fake_window.h"
#include "storage/store.h"

namespace {

namespace shell = tesselog::shell;
using tesselog::Result;
using tesselog::json::Json;

struct Host {
  shell::testing::FakeWindow window;
  shell::PluginRouter router{shell::PluginHost{&window, nullptr, nullptr, nullptr}};
  shell::Bridge bridge{router, std::make_shared<tesselog::commands::Context>(), false};
  std::string root;
  std::string message;
  std::size_t reply_size = 0;
};

Host* host() {
  static std::unique_ptr<Host> h = [] {
    const char* root = std::getenv("TESSELOG_BENCH_GRAPH_ROOT");
    if (!root || !*root) return std::unique_ptr<Host>();
    auto made = std::make_unique<Host>();
    made->root = root;
    made->message = R"({"cmd":"get_graph","args":{"root":)" + tesselog::json::dump_compact(Json(made->root)) + "}}";
    return made;
  }();
  return h.get();
}

// Routes get_graph and waits for the reply `make` builds from the answer.
template <class Make>
auto route(Host& h, Make make) {
  using Reply = decltype(make(Result<Json>()));
  auto made = std::make_shared<std::promise<std::shared_ptr<Reply>>>();
  auto reply = made->get_future();
  h.bridge.route_message(shell::kAppOrigin, h.message, [made, make](Result<Json> r) {
    made->set_value(std::make_shared<Reply>(make(std::move(r))));
  });
  return reply.get();
}

template <class Body>
void run(benchmark::State& state, Body body) {
  Host* h = host();
  if (!h) {
    state.SkipWithError("set TESSELOG_BENCH_GRAPH_ROOT to a workspace with a graph");
    return;
  }
  if (h->reply_size == 0) {
    auto first = route(*h, [](Result<Json> r) { return shell::BridgeReply(std::move(r)); });
    if (!first->text().starts_with(R"({"ok":true)")) {
      state.SkipWithError("get_graph failed");
      return;
    }
    h->reply_size = first->text().size();
  }
  for (auto _ : state) body(*h);
  state.counters["reply_MB"] = static_cast<double>(h->reply_size) / 1e6;
}

void BM_Floor(benchmark::State& s) {
  run(s, [](Host& h) {
    auto text = tesselog::storage::read_file_if_exists(tesselog::storage::graph_path(h.root));
    if (!text || !*text) std::abort();
    // The answer's bytes, written (from the file's, as many as the answer has) into
    // memory of their own.
    auto reply = std::make_unique_for_overwrite<char[]>(h.reply_size);
    for (std::size_t at = 0; at < h.reply_size; at += (*text)->size()) {
      std::memcpy(reply.get() + at, (*text)->data(), std::min((*text)->size(), h.reply_size - at));
    }
    benchmark::DoNotOptimize(reply.get());
    benchmark::ClobberMemory();
  });
}

void BM_Bridge(benchmark::State& s) {
  run(s, [](Host& h) {
    auto reply = route(h, [](Result<Json> r) { return shell::BridgeReply(std::move(r)); });
    benchmark::DoNotOptimize(reply->c_str());
  });
}

void BM_BridgeCopied(benchmark::State& s) {
  run(s, [](Host& h) {
    auto reply = route(h, [](Result<Json> r) { return shell::encode_bridge_reply(r); });
    benchmark::DoNotOptimize(reply->data());
  });
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Bridge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BridgeCopied)->Name("BM_Bridge/Copied")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Floor)->Name("BM_Floor/again")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
