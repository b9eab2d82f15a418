// Heap accounting for the benchmark programs (live bytes and their high-water mark)
// and a command timer built on it.
// Include it in exactly one translation unit of a program: it replaces the global
// operator new and delete.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "util/json.h"

namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const auto now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  auto peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// Times `name` on the workspace at `root` through the command table, with the peak
// heap of one call, the reply's size and graph.json's size as counters.
inline void run_workspace_command(benchmark::State& state, const char* name, const std::filesystem::path& root) {
  const auto* command = tesselog::shell::find_command(name);
  tesselog::commands::Context ctx;
  const tesselog::json::Json args{{"root", root.string()}};
  std::size_t peak = 0, reply_bytes = 0;
  for (auto _ : state) {
    const auto base = g_live.load();
    g_peak.store(base);
    auto reply = tesselog::commands::run_command(*command, args, ctx);
    if (!reply) {
      state.SkipWithError(reply.error().message.c_str());
      return;
    }
    reply_bytes = tesselog::json::dump_compact(*reply).size();
    peak = std::max(peak, g_peak.load() - base);
  }
  std::error_code ec;
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["graph_json_MiB"] =
      static_cast<double>(std::filesystem::file_size(root / ".system" / "graph.json", ec)) / kMiB;
  state.counters["reply_MiB"] = static_cast<double>(reply_bytes) / kMiB;
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}

}  // namespace
