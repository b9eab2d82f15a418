// Memory of a long-running program: drives the command table as the desktop
// program runs it (one shared context, several clients each waiting for its answer
// before its next call, over several workspaces) and prints the resident memory
// and the memory in use every few thousand commands, for the program's workers and,
// in the same run, for a thread started per call (how commands ran before the
// workers kept their threads). Each way runs in a fresh process of its own.
//
//   command_memory [--commands N] [--every N] [--clients N] [--workspaces N]
//   command_memory --way workers|thread-per-call ...   (one way, its lines only)
//
// What to read: after the first 10,000 commands, how much the resident memory still
// grows per further 10,000.
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using tesselog::Result;
using tesselog::json::Json;

struct Options {
  long commands = 50000;
  long every = 5000;
  int clients = 8;
  int workspaces = 4;
  std::string way;  // empty: both, each in a process of its own
};

double resident_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double in_use_mb() {
  const auto m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

// Runs one call the chosen way and waits for its answer.
class Caller {
 public:
  explicit Caller(bool per_call_thread) : per_call_thread_(per_call_thread) {}

  Result<Json> call(const std::string& name, Json args) {
    std::promise<Result<Json>> answer;
    auto got = answer.get_future();
    tesselog::commands::Reply reply = [&answer](Result<Json> r) { answer.set_value(std::move(r)); };
    const auto* command = tesselog::shell::find_command(name);
    if (!command) {
      std::fprintf(stderr, "command_memory: no command %s\n", name.c_str());
      std::exit(2);
    }
    if (!per_call_thread_ || command->mode == tesselog::commands::Mode::Sync) {
      tesselog::shell::dispatch_command(name, std::move(args), reply, ctx_);
    } else {
      std::thread([command, args = std::move(args), reply = tesselog::commands::answer_once(reply), ctx = ctx_] {
        reply(tesselog::commands::run_command(*command, args, *ctx));
      }).detach();
    }
    auto r = got.get();
    if (r) tesselog::json::expand_raw(*r);
    return r;
  }

 private:
  bool per_call_thread_;
  std::shared_ptr<tesselog::commands::Context> ctx_ = std::make_shared<tesselog::commands::Context>();
};

std::string day(int d) {
  char text[16];
  std::snprintf(text, sizeof text, "2026-03-%02d", d);
  return text;
}

void seed(Caller& caller, const fs::path& root) {
  const std::string r = root.string();
  caller.call("create_goal", Json{{"root", r}, {"name", "写作"}});
  for (int i = 0; i < 30; ++i) {
    Json record{{"date", day(1 + i % 28)}, {"time", "09:" + std::string(i < 10 ? "0" : "") + std::to_string(i)},
                {"title", "记录 " + std::to_string(i)}, {"content", "完成了第 " + std::to_string(i) + " 项工作"},
                {"ratings", {2, 1, 3, 0, 1}}, {"goal", "写作"}, {"topics", {"主题" + std::to_string(i % 5)}},
                {"filename", ""}};
    if (auto saved = caller.call("save_record", Json{{"root", r}, {"record", record}}); !saved) {
      std::fprintf(stderr, "command_memory: seeding failed: %s\n", saved.error().message.c_str());
      std::exit(1);
    }
  }
}

// One client's round of calls on its workspace: reads of every page, the draft, and
// a todo added and removed again (so the workspace does not grow).
std::vector<std::pair<std::string, Json>> round_of(const std::string& root, int client, long n) {
  return {
      {"list_todos", {{"root", root}}},
      {"read_draft", {{"root", root}}},
      {"write_draft", {{"root", root}, {"content", "草稿 " + std::to_string(client) + " " + std::to_string(n % 7)}}},
      {"list_year_month_day_tree", {{"root", root}}},
      {"list_records_by_month", {{"root", root}, {"year", 2026}, {"month", 3}}},
      {"list_records_by_date", {{"root", root}, {"date", day(1 + static_cast<int>(n % 28))}}},
      {"get_graph", {{"root", root}}},
      {"get_graph_insights", {{"root", root}}},
      {"get_topic_board", {{"root", root}}},
      {"get_goal_board", {{"root", root}}},
      {"list_goals", {{"root", root}}},
      {"get_daily_stat", {{"root", root}, {"date", day(1 + static_cast<int>(n % 28))}}},
      {"get_weekly_stat", {{"root", root}, {"referenceDate", day(10)}}},
      {"get_monthly_stat", {{"root", root}, {"year", 2026}, {"month", 3}}},
      {"get_metrics", {{"root", root}}},
      {"read_workspace_meta", {{"path", root}}},
      {"cmd_get_app_info", Json::object()},
  };
}

int run_one_way(const Options& o, bool per_call_thread) {
  char pattern[] = "/tmp/command_memory.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path base = pattern;
  ::setenv("HOME", (base / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base / "home" / "data").c_str(), 1);
  fs::create_directories(base / "home" / "data");
  Caller caller(per_call_thread);
  std::vector<fs::path> roots;
  for (int w = 0; w < o.workspaces; ++w) {
    roots.push_back(base / ("ws" + std::to_string(w)));
    fs::create_directories(roots.back());
    seed(caller, roots.back());
  }

  std::printf("%ld %.1f %.1f\n", 0L, resident_mb(), in_use_mb());
  std::fflush(stdout);
  std::atomic<long> done{0};
  std::atomic<long> failures{0};
  std::mutex print;
  std::vector<std::thread> clients;
  // Every call counts; one past the total ends its client.
  auto issue = [&](const std::string& name, const Json& args) -> std::optional<Result<Json>> {
    const long k = done.fetch_add(1) + 1;
    if (k > o.commands) return std::nullopt;
    auto r = caller.call(name, args);
    if (!r) ++failures;
    if (k % o.every == 0) {
      std::lock_guard lock(print);
      std::printf("%ld %.1f %.1f\n", k, resident_mb(), in_use_mb());
      std::fflush(stdout);
    }
    return r;
  };
  for (int c = 0; c < o.clients; ++c) {
    clients.emplace_back([&, c] {
      const std::string root = roots[static_cast<std::size_t>(c % o.workspaces)].string();
      for (long n = 0;; ++n) {
        for (auto& [name, args] : round_of(root, c, n)) {
          if (!issue(name, args)) return;
        }
        // A todo added and removed again.
        const std::string title = "bench " + std::to_string(c) + " " + std::to_string(n);
        auto list = issue("add_todo", Json{{"root", root}, {"title", title}});
        if (!list) return;
        if (*list && (*list)->is_array()) {
          for (const auto& t : **list) {
            if (t.value("title", "") == title && !issue("remove_todo", Json{{"root", root}, {"id", t["id"]}})) return;
          }
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  if (failures) std::fprintf(stderr, "command_memory: %ld call(s) failed\n", failures.load());
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}

// The lines of one way, run in a fresh process: commands -> (resident, in use).
std::map<long, std::pair<double, double>> run_child(const char* self, const Options& o, const std::string& way) {
  const std::string command = std::string(self) + " --way " + way + " --commands " + std::to_string(o.commands) +
                              " --every " + std::to_string(o.every) + " --clients " + std::to_string(o.clients) +
                              " --workspaces " + std::to_string(o.workspaces);
  std::map<long, std::pair<double, double>> lines;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return lines;
  long k;
  double rss, used;
  while (std::fscanf(p, "%ld %lf %lf", &k, &rss, &used) == 3) lines[k] = {rss, used};
  ::pclose(p);
  return lines;
}

// Growth of the resident memory per further 10,000 commands after the first 10,000.
double growth_per_10k(const std::map<long, std::pair<double, double>>& lines) {
  auto start = lines.find(10000);
  if (start == lines.end() || lines.rbegin()->first <= 10000) return 0;
  const auto& [last, values] = *lines.rbegin();
  return (values.first - start->second.first) / (static_cast<double>(last - 10000) / 10000.0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--commands") o.commands = std::atol(value);
    else if (key == "--every") o.every = std::atol(value);
    else if (key == "--clients") o.clients = std::atoi(value);
    else if (key == "--workspaces") o.workspaces = std::atoi(value);
    else if (key == "--way") o.way = value;
    else {
      std::fprintf(stderr, "usage: command_memory [--commands N] [--every N] [--clients N] [--workspaces N]\n");
      return 2;
    }
  }
  if (o.commands <= 0 || o.every <= 0 || o.clients <= 0 || o.workspaces <= 0) return 2;
  if (o.way == "workers") return run_one_way(o, false);
  if (o.way == "thread-per-call") return run_one_way(o, true);
  if (!o.way.empty()) return 2;

  const auto workers = run_child(argv[0], o, "workers");
  const auto per_call = run_child(argv[0], o, "thread-per-call");
  std::printf("%d clients over %d workspaces; resident / in use, MB\n", o.clients, o.workspaces);
  std::printf("%10s  %22s  %22s\n", "commands", "workers", "a thread per call");
  for (const auto& [k, values] : workers) {
    auto other = per_call.find(k);
    std::printf("%10ld  %10.1f / %9.1f  ", k, values.first, values.second);
    if (other != per_call.end()) std::printf("%10.1f / %9.1f", other->second.first, other->second.second);
    std::printf("\n");
  }
  std::printf("growth per 10,000 commands after the first 10,000: workers %.1f MB, a thread per call %.1f MB\n",
              growth_per_10k(workers), growth_per_10k(per_call));
  return 0;
}
