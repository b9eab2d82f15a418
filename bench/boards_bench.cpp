// The topic and goal boards on a generated workspace of 10k records and 1k topics:
// get_topic_board and get_goal_board end to end (resolve the root, read, build, answer
// as compact JSON text), beside reading the same record files without parsing them,
// in process and with `cat`. Each in-process case reports its peak heap use during
// one call ("peak_MiB"), counted by the allocation hooks below.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <new>
#include <random>
#include <string>

#include <unistd.h>

#include "commands/dispatch.h"
#include "derived/boards.h"
#include "graph/store.h"

#include "heap_peak.h"

namespace {

namespace fs = std::filesystem;
using tesselog::graph::Edge;
using tesselog::graph::EdgeSource;
using tesselog::graph::Graph;
using tesselog::graph::Node;

constexpr std::size_t kRecords = 10'000;
constexpr std::size_t kTopics = 1'000;
constexpr std::size_t kGoals = 20;

std::string two(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

// Records three a day going back from 2025-12-31 (days of 28 to keep the calendar
// simple), 90 % of them linked to one to three topics; 70 % of the topics assigned
// to a goal; a goal file per goal.
struct Workspace {
  fs::path root;
  std::uintmax_t record_bytes = 0;

  Workspace() {
    root = fs::temp_directory_path() / ("tesselog-boards-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / ".system" / "goals");
    std::mt19937_64 rng(42);
    Graph g;
    for (std::size_t t = 0; t < kTopics; ++t) {
      const std::string name = "主题" + std::to_string(t);
      g.nodes.push_back(Node::Topic{"t_" + name, name, 80, 80});
    }
    for (std::size_t k = 0; k < kGoals; ++k) {
      const std::string name = "目标" + std::to_string(k);
      g.nodes.push_back(Node::Goal{"g_" + name, name, 0, 80, 80});
      std::ofstream(root / ".system" / "goals" / (name + ".md")) << "# " << name << "\n\n> 30% | 2025-12-01\n";
    }
    for (std::size_t t = 0; t < kTopics; ++t) {
      if (rng() % 10 >= 7) continue;
      const std::string& topic = g.nodes[t].id();
      const std::string& goal = g.nodes[kTopics + rng() % kGoals].id();
      g.edges.push_back(Edge{"g2t_" + goal + "_" + topic, goal, topic, 1.0f, EdgeSource::User, true});
    }
    const std::string content =
        "今天完成了模块的重构，补齐了测试，并整理了下一步的计划。遇到的问题主要是接口的边界不清楚，已经和同事对齐。"
        "明天继续推进评审意见的修改，顺便更新文档。";
    for (std::size_t i = 0; i < kRecords; ++i) {
      const std::size_t day_index = i / 3;
      const unsigned year = 2025 - static_cast<unsigned>(day_index / (12 * 28));
      const unsigned month = 12 - static_cast<unsigned>(day_index / 28 % 12);
      const unsigned day = 28 - static_cast<unsigned>(day_index % 28);
      const std::string date = std::to_string(year) + "-" + two(month) + "-" + two(day);
      const std::string time = two(9 + static_cast<unsigned>(i % 3) * 4) + ":00";
      const std::string filename = date + "-记录" + std::to_string(i) + ".md";
      const fs::path dir = root / std::to_string(year) / two(month);
      fs::create_directories(dir);
      std::ofstream(dir / filename) << "# 记录" << i << "\n\n## " << time << "\n\n"
                                    << content << "\n\n动2 专3 → 目标" << i % kGoals << "/阶段一\n";
      record_bytes += fs::file_size(dir / filename);
      const std::string rid = "r_" + std::to_string(year) + two(month) + two(day) + "_" + time.substr(0, 2) + "00";
      g.nodes.push_back(Node::Record{rid, date, time, "记录" + std::to_string(i), 80, 80});
      if (rng() % 10 == 0) continue;
      const auto links = 1 + rng() % 3;
      for (std::size_t k = 0; k < links; ++k) {
        const std::string& topic = g.nodes[rng() % kTopics].id();
        g.edges.push_back(Edge{"e_" + rid + "_" + topic, rid, topic, 0.8f, EdgeSource::Llm, false});
      }
    }
    if (!tesselog::graph::save_graph(root, std::move(g))) std::abort();
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Workspace& workspace() {
  static Workspace ws;
  return ws;
}

void run_board(benchmark::State& state, const char* name) { run_workspace_command(state, name, workspace().root); }

void BM_GetTopicBoard(benchmark::State& state) { run_board(state, "get_topic_board"); }
void BM_GetGoalBoard(benchmark::State& state) { run_board(state, "get_goal_board"); }

// The shares of the commands: loading graph.json (both boards), and the topic board's
// builder without its JSON answer.
void BM_LoadGraph(benchmark::State& state) {
  const Workspace& ws = workspace();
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

void BM_BuildTopicBoard(benchmark::State& state) {
  const Workspace& ws = workspace();
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto base = g_live.load();
    g_peak.store(base);
    auto board = tesselog::derived::build_topic_board(ws.root);
    benchmark::DoNotOptimize(board);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// The floor of the topic board: list the year and month folders and read every
// record file whole, without parsing.
void BM_ReadRecordFiles(benchmark::State& state) {
  const Workspace& ws = workspace();
  std::size_t peak = 0;
  for (auto _ : state) {
    const auto base = g_live.load();
    g_peak.store(base);
    std::size_t bytes = 0;
    for (const auto& year : fs::directory_iterator(ws.root)) {
      if (year.path().filename() == ".system") continue;
      for (const auto& month : fs::directory_iterator(year.path())) {
        for (const auto& file : fs::directory_iterator(month.path())) {
          std::ifstream in(file.path(), std::ios::binary);
          std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
          bytes += text.size();
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["records_MiB"] = static_cast<double>(ws.record_bytes) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// The same files through `cat` (one find, cat started by xargs in batches).
void BM_CatRecordFiles(benchmark::State& state) {
  const Workspace& ws = workspace();
  const std::string cmd = "find '" + ws.root.string() +
                          "' -path '*/.system' -prune -o -name '*.md' -print0 | xargs -0 cat > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("cat failed");
      return;
    }
  }
}

BENCHMARK(BM_GetTopicBoard)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GetGoalBoard)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildTopicBoard)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRecordFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CatRecordFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
