// Memory of a long-running program: drives the command table as the desktop
// program runs it (one shared context, several clients each waiting for its answer
// before its next call, over several workspaces) and prints the resident memory
// and the memory in use every few thousand commands, for the program's workers and,
// in the same run, for a thread started per call (how commands ran before the
// workers kept their threads). Each way runs in a fresh process of its own.
//
//   command_memory [--commands N] [--every N] [--clients N] [--workspaces N]
//   command_memory --way workers|thread-per-call ...   (one way, its lines only)
//   command_memory --host <browser_host> [--commands N] [--every N] [--clients N] [--workspaces N] [--records N]
//
// With --host, the same mix goes through the browser tests' host over HTTP, as a
// page posts its calls: the host runs in a process of its own, each client keeps
// its connection alive, the mix adds saves, deletes and the year's statistics over
// workspaces of 300 records, and the lines give the host's resident memory and
// threads (several hosts may be given, each run in turn: a build beside its
// baseline).
//
// What to read: after the first 10,000 commands, how much the resident memory still
// grows per further 10,000.
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  int records = 0;  // per workspace; 0: 30, or 300 through a host
  int clients = 8;
  int workspaces = 4;
  bool workspaces_given = false;
  std::string way;                 // empty: both, each in a process of its own
  std::vector<std::string> hosts;  // --host: through these programs' HTTP fronts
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

// A todo added and removed again by a client's call `issue`; false once the total
// is reached.
template <class Call>
bool todo_added_and_removed(const std::string& root, int c, long n, const Call& issue) {
  const std::string title = "bench " + std::to_string(c) + " " + std::to_string(n);
  auto list = issue("add_todo", Json{{"root", root}, {"title", title}});
  if (!list) return false;
  if (*list && (*list)->is_array()) {
    for (const auto& t : **list) {
      if (t.value("title", "") == title && !issue("remove_todo", Json{{"root", root}, {"id", t["id"]}})) return false;
    }
  }
  return true;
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
        if (!todo_added_and_removed(root, c, n, issue)) return;
      }
    });
  }
  for (auto& t : clients) t.join();
  if (failures) std::fprintf(stderr, "command_memory: %ld call(s) failed\n", failures.load());
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}

// ---- through the browser tests' host ----

double resident_mb_of(pid_t pid) {
  long pages = 0, resident = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

int threads_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// One client of the host: its own connection, kept alive between calls.
class HostCaller {
 public:
  HostCaller(int port, const std::string& token) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_read_timeout(180, 0);
    client_.set_default_headers({{"X-Tesselog-Token", token}});
  }

  Result<Json> call(const std::string& name, Json args) {
    const std::string body = tesselog::json::dump_compact(Json{{"cmd", name}, {"args", std::move(args)}});
    auto res = client_.Post("/invoke", body, "application/json");
    if (!res || res->status != 200) {
      return tesselog::fail(tesselog::ErrorCode::IOError, "no answer from the host for " + name);
    }
    auto reply = tesselog::json::parse(res->body);
    if (!reply || !reply->is_object())
      return tesselog::fail(tesselog::ErrorCode::Corrupt, "unreadable reply to " + name);
    if (!reply->value("ok", false)) return tesselog::fail(tesselog::ErrorCode::IOError, reply->value("error", ""));
    return reply->value("value", Json());
  }

 private:
  httplib::Client client_;
};

// A record of the host's workspaces: three months, a few hundred characters, one of
// three goals and two of twelve topics.
Json host_record(int i, const std::string& filename) {
  char date[16];
  std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + i % 3, 1 + (i / 3) % 28);
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", 8 + i % 12, i % 60);
  std::string content;
  for (int k = 0; k < 12; ++k)
    content += "完成了第 " + std::to_string(i) + " 项工作的第 " + std::to_string(k) + " 步；";
  static const char* const kGoals[] = {"写作", "阅读", "运动"};
  return Json{{"date", date},
              {"time", time},
              {"title", "记录 " + std::to_string(i)},
              {"content", content},
              {"ratings", {i % 3, 1, 2, 0, i % 2}},
              {"goal", kGoals[i % 3]},
              {"topics", {"主题" + std::to_string(i % 12), "主题" + std::to_string((i + 5) % 12)}},
              {"filename", filename}};
}

// A client's calls through the host: the in-process mix, and beside it a record
// saved, read and deleted again, the year's and a month's statistics, a goal read
// and its progress set. The workspace does not grow.
template <class Call>
void drive_client(const std::string& root, int c, const Call& issue) {
  for (long n = 0;; ++n) {
    for (auto& [name, args] : round_of(root, c, n)) {
      if (!issue(name, args)) return;
    }
    const int i = 1000 + c * 100 + static_cast<int>(n % 100);
    auto saved = issue("save_record", Json{{"root", root}, {"record", host_record(i, "")}});
    if (!saved) return;
    if (*saved && (*saved)->contains("filename")) {
      const Json filename = (**saved)["filename"];
      if (!issue("read_record", Json{{"root", root}, {"filename", filename}})) return;
      if (!issue("delete_record", Json{{"root", root}, {"filename", filename}})) return;
    }
    if (!issue("get_yearly_stat", Json{{"root", root}, {"year", 2026}})) return;
    if (!issue("get_month_weekly_recaps", Json{{"root", root}, {"year", 2026}, {"month", 1 + static_cast<int>(n % 3)}}))
      return;
    if (!issue("read_goal", Json{{"root", root}, {"name", "阅读"}})) return;
    if (!issue("update_goal_progress", Json{{"root", root}, {"name", "阅读"}, {"progress", static_cast<int>(n % 100)}}))
      return;
    if (!todo_added_and_removed(root, c, n, issue)) return;
  }
}

// Runs the mix through one host program; commands -> (resident, threads).
std::map<long, std::pair<double, double>> run_host(const Options& o, const std::string& program) {
  std::map<long, std::pair<double, double>> lines;
  char pattern[] = "/tmp/command_memory.XXXXXX";
  if (!::mkdtemp(pattern)) return lines;
  const fs::path base = pattern;
  ::setenv("HOME", (base / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base / "home" / "data").c_str(), 1);
  fs::create_directories(base / "home" / "data");
  fs::create_directories(base / "dist");
  const fs::path port_file = base / "port";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string dist = (base / "dist").string(), port_path = port_file.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()),   const_cast<char*>("--dist"),
                          const_cast<char*>(dist.c_str()),      const_cast<char*>("--port-file"),
                          const_cast<char*>(port_path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "command_memory: cannot start %s\n", program.c_str());
    return lines;
  }
  int port = 0;
  std::string token;
  for (int i = 0; i < 600 && port == 0; ++i) {
    std::ifstream in(port_file);
    if (!(in >> port >> token)) port = 0;
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port == 0) {
    std::fprintf(stderr, "command_memory: %s did not start listening\n", program.c_str());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return lines;
  }

  std::vector<fs::path> roots;
  {
    HostCaller seeder(port, token);
    for (int w = 0; w < o.workspaces; ++w) {
      roots.push_back(base / ("ws" + std::to_string(w)));
      fs::create_directories(roots.back());
      const std::string r = roots.back().string();
      for (const char* goal : {"写作", "阅读", "运动"}) seeder.call("create_goal", Json{{"root", r}, {"name", goal}});
      for (int i = 0; i < o.records; ++i) {
        if (auto saved = seeder.call("save_record", Json{{"root", r}, {"record", host_record(i, "")}}); !saved) {
          std::fprintf(stderr, "command_memory: seeding failed: %s\n", saved.error().message.c_str());
        }
      }
    }
  }

  std::printf("%s\n%10s  %12s  %8s\n", program.c_str(), "commands", "resident MB", "threads");
  const auto line = [&](long k) {
    const double rss = resident_mb_of(pid);
    const int threads = threads_of(pid);
    lines[k] = {rss, threads};
    std::printf("%10ld  %12.1f  %8d\n", k, rss, threads);
    std::fflush(stdout);
  };
  line(0);
  std::atomic<long> done{0};
  std::atomic<long> failures{0};
  std::mutex print;
  std::vector<std::thread> clients;
  for (int c = 0; c < o.clients; ++c) {
    clients.emplace_back([&, c] {
      HostCaller caller(port, token);
      const std::string root = roots[static_cast<std::size_t>(c % o.workspaces)].string();
      drive_client(root, c, [&](const std::string& name, const Json& args) -> std::optional<Result<Json>> {
        const long k = done.fetch_add(1) + 1;
        if (k > o.commands) return std::nullopt;
        auto r = caller.call(name, args);
        if (!r) {
          if (failures.fetch_add(1) < 5)
            std::fprintf(stderr, "command_memory: %s: %s\n", name.c_str(), r.error().message.c_str());
        }
        if (k % o.every == 0) {
          std::lock_guard lock(print);
          line(k);
        }
        return r;
      });
    });
  }
  for (auto& t : clients) t.join();
  // A few quiet seconds: what the host gives back once the calls have stopped.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("%10s  %12.1f  %8d   (after 3 quiet seconds)\n", "idle", resident_mb_of(pid), threads_of(pid));
  std::printf("%ld wrong answer(s)\n", failures.load());
  {
    httplib::Client quit("127.0.0.1", port);
    quit.set_default_headers({{"X-Tesselog-Token", token}});
    quit.Post("/test/quit", "", "application/json");
  }
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (pid != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return lines;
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
    else if (key == "--records")
      o.records = std::atoi(value);
    else if (key == "--workspaces")
      o.workspaces = std::atoi(value), o.workspaces_given = true;
    else if (key == "--way") o.way = value;
    else if (key == "--host")
      o.hosts.push_back(value);
    else {
      std::fprintf(stderr,
                   "usage: command_memory [--host PROGRAM]... [--commands N] [--every N] [--clients N] [--workspaces "
                   "N] [--records N]\n");
      return 2;
    }
  }
  if (o.commands <= 0 || o.every <= 0 || o.clients <= 0 || o.workspaces <= 0) return 2;
  if (!o.hosts.empty()) {
    // The load the host was checked under: 8 clients over 5 workspaces.
    if (!o.workspaces_given) o.workspaces = 5;
    if (o.records <= 0) o.records = 300;
    std::vector<double> growth;
    for (const auto& host : o.hosts) {
      growth.push_back(growth_per_10k(run_host(o, host)));
      std::printf("\n");
    }
    std::printf(
        "%d clients over %d workspaces, %ld commands; resident memory's growth per 10,000 commands after the first "
        "10,000:\n",
        o.clients, o.workspaces, o.commands);
    for (std::size_t i = 0; i < o.hosts.size(); ++i) std::printf("  %6.2f MB  %s\n", growth[i], o.hosts[i].c_str());
    return 0;
  }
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
