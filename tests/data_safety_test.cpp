// Data safety of a workspace: odd files in the place of data files, damaged files
// quoted briefly, writers that meet (threads and processes), disk faults at every
// step of a save, and processes killed in the middle of saves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "commands/dispatch.h"
#include "config/config_files.h"
#include "goals/store.h"
#include "graph/store.h"
#include "journal/store.h"
#include "journal/todos.h"
#include "shell_core/command_table.h"
#include "storage/faults.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "support/write_lock_table.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

constexpr auto kHang = seconds(120);  // far beyond any answer, even on a loaded machine; only a hang reaches it

// Under the sanitizers every process starts and runs many times slower: the loops
// that start hundreds of processes run a smaller share there, to stay well inside
// the test time-out (the release run is the full measure).
#ifdef __SANITIZE_ADDRESS__
constexpr int kProcessRounds = 10;
#else
constexpr int kProcessRounds = 25;
#endif

Json record_json(const std::string& title, const std::string& goal, const std::string& date,
                 const std::string& time = "09:00") {
  return Json{{"date", date},
              {"time", time},
              {"title", title},
              {"content", "内容 " + title},
              {"ratings", {1, 0, 2, 0, 0}},
              {"goal", goal},
              {"topics", {"主题"}},
              {"filename", ""}};
}

// "HH:MM" of an hour and minute (both kept in range).
std::string hh_mm(int hour, int minute) {
  const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return two(hour % 24) + ":" + two(minute % 60);
}

std::vector<std::string> invoke_args(const std::string& command, Json args, const fs::path& root) {
  args["root"] = root.string();
  return {command, args.dump()};
}

// Every file under the root, by relative path, with its content (the lock file aside).
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().lexically_relative(root).string();
    if (rel != ".system/write.lock") out[rel] = read_file(e.path());
  }
  return out;
}

std::vector<std::string> temp_files(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (storage::temp_file_writer(e.path().filename().native())) out.push_back(e.path().string());
  }
  return out;
}

// Every data file of the workspace reads whole with its own reader.
void expect_every_file_parses(const fs::path& root) {
  const fs::path sys = storage::system_dir(root);
  auto todos = journal::load_todos(root);
  EXPECT_TRUE(todos) << (todos ? "" : todos.error().text());
  for (const auto& name : {"graph.json", "metrics.json", "record_topics.json"}) {
    if (!fs::exists(sys / name)) continue;
    auto doc = json::parse(read_file(sys / name));
    EXPECT_TRUE(doc) << name << ": " << (doc ? std::string() : doc.error().message);
  }
  if (fs::exists(sys / "graph.json")) {
    auto graph = json::decode_text<graph::Graph>(read_file(sys / "graph.json"));
    EXPECT_TRUE(graph) << (graph ? std::string() : graph.error().message);
  }
  if (fs::exists(sys / "config.toml")) {
    auto config = config::read_config_file(sys / "config.toml");
    EXPECT_TRUE(config) << (config ? std::string() : config.error().message);
  }
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || p.extension() != ".md" || storage::temp_file_writer(p.filename().native())) continue;
    const fs::path rel = p.lexically_relative(root);
    const std::string first = rel.begin()->string();
    if (first.size() == 4 && std::isdigit(static_cast<unsigned char>(first[0]))) {
      auto record = journal::read_record_by_name(root, p.filename().string());
      EXPECT_TRUE(record) << rel << ": " << (record ? std::string() : record.error().message);
    } else if (p.parent_path() == sys / "goals" && p.stem() != "_index") {
      auto goal = goals::read_goal_file(root, p.stem().string());
      EXPECT_TRUE(goal) << rel << ": " << (goal ? std::string() : goal.error().message);
    }
  }
  if (fs::exists(sys / "stats" / "snapshots")) {
    for (const auto& e : fs::directory_iterator(sys / "stats" / "snapshots")) {
      if (storage::temp_file_writer(e.path().filename().native())) continue;
      EXPECT_TRUE(json::parse(read_file(e.path()))) << e.path();
    }
  }
}

std::size_t goal_lines(const fs::path& root, const std::string& goal) {
  std::size_t n = 0;
  std::istringstream in(read_file(storage::system_dir(root) / "goals" / (goal + ".md")));
  for (std::string line; std::getline(in, line);) n += line.starts_with("- ");
  return n;
}

class DataSafety : public WorkspaceTest {
 protected:
  fs::path ws() const { return ws_.path(); }
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }
  TempHome home_;
};

// ---- files that are not what they seem ----

// A named pipe or a link to /dev/zero in the place of each data file: every command
// answers (success or a short error) instead of blocking or reading without end,
// the reader of that file names it in its error, and the write lock is free after.
TEST_F(DataSafety, OddFilesInPlaceOfDataFilesAreAnsweredAtOnce) {
  const std::string today = clock::today();
  struct DataFile {
    std::string rel;
    std::set<std::string> must_refuse;  // commands that read the file and must answer an error
  } files[] = {
      {".system/todos.json", {"list_todos", "add_todo"}},
      {".system/graph.json", {}},
      {".system/metrics.json", {}},
      {".system/config.toml", {"read_agent_config", "read_workspace_meta"}},
      {".system/record_topics.json", {}},
      {".system/draft.md", {}},
      {".system/goals/G.md", {"read_goal", "update_goal_progress"}},
      {"record", {"read_record"}},
  };
  const std::vector<std::pair<std::string, Json>> commands = {
      {"list_todos", Json::object()},
      {"add_todo", {{"title", "t"}}},
      {"save_record", {{"record", record_json("新", "G", today, "10:00")}}},
      {"read_record", {{"filename", ""}}},  // filled in below
      {"list_records_by_date", {{"date", today}}},
      {"list_goals", Json::object()},
      {"read_goal", {{"name", "G"}}},
      {"update_goal_progress", {{"name", "G"}, {"progress", 30}}},
      {"get_metrics", Json::object()},
      {"read_workspace_meta", Json::object()},
      {"read_agent_config", Json::object()},
      {"read_draft", Json::object()},
      {"write_draft", {{"content", "d"}}},
  };
  int file_no = 0;
  for (const auto& file : files) {
    ++file_no;
    for (const std::string kind : {"pipe", "zero"}) {
      // Under the sanitizers each file gets one of the two kinds, in turn.
      if (kProcessRounds < 25 && (file_no % 2 == 0) != (kind == "pipe")) continue;
      TempDir dir;
      const fs::path root = dir.path();
      ASSERT_TRUE(call("create_goal", {{"root", root.string()}, {"name", "G"}}));
      auto saved = call("save_record", {{"root", root.string()}, {"record", record_json("旧", "G", today)}});
      ASSERT_TRUE(saved);
      const std::string record_name = (*saved)["filename"];
      ASSERT_TRUE(call("add_todo", {{"root", root.string()}, {"title", "a"}}));
      ASSERT_TRUE(call("write_draft", {{"root", root.string()}, {"content", "草稿"}}));
      ASSERT_TRUE(call("read_workspace_meta", {{"path", root.string()}}));
      const fs::path target =
          file.rel == "record" ? root / today.substr(0, 4) / today.substr(5, 2) / record_name : root / file.rel;
      fs::remove(target);
      if (kind == "pipe") {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      } else {
        fs::create_symlink("/dev/zero", target);
      }
      for (auto [name, args] : commands) {
        const std::string what = name + " with a " + kind + " as " + file.rel;
        if (name == "read_record") args["filename"] = record_name;
        if (name == "read_workspace_meta" || name == "read_agent_config") {
          args["path"] = root.string();
        } else {
          args["root"] = root.string();
        }
        auto r = run_invoke_within({name, args.dump()}, kHang);
        ASSERT_FALSE(r.timed_out) << what << " hung";
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << what << ": " << r.exit_code;
        EXPECT_LT(r.err.size(), 1000u) << what;
        if (file.must_refuse.contains(name)) {
          EXPECT_EQ(r.exit_code, 1) << what;
          EXPECT_NE(r.err.find(target.filename().string()), std::string::npos) << what << ": " << r.err;
        }
      }
      // In the program itself: the save answers, and the write lock is free after.
      must_finish_within(kHang, "in-process save with a " + kind + " as " + file.rel, [&] {
        auto r = call("save_record", {{"root", root.string()}, {"record", record_json("再", "G", today, "11:00")}});
        EXPECT_TRUE(r) << (r ? std::string() : r.error().message);
        auto guard = tesselog::testing::lock_at(root);
      });
    }
  }
}

// A huge damaged file answers a short error; a file over the size cap is refused
// unread, naming its size.
TEST_F(DataSafety, HugeDamagedFilesAnswerShortErrors) {
  // (By hand, 100 MB once took 41 s and gave a 100 MB error; now about 2.5 s and a
  // short one. Here a size that stays quick under the sanitizers.)
  const std::string big(20'000'000, 'x');
  const std::string some(5'000'000, 'x');
  const std::string damaged[] = {
      R"({"version": 1, "todos": [{"id": ")" + big,                                      // an unclosed string
      R"({"version": 1, "todos": [{"id": "a", "title": 5, "done": ")" + some + "\"}]}",  // wrong kinds
      R"({"version": 1, "todos": ")" + some + "\"}",
  };
  for (const auto& text : damaged) {
    write_file(sys("todos.json"), text);
    for (const char* command : {"list_todos", "add_todo"}) {
      if (text.size() > some.size() * 2 && std::string_view(command) == "add_todo") continue;  // once is enough
      auto r = run_invoke_within(invoke_args(command, {{"title", "t"}}, ws()), kHang);
      ASSERT_FALSE(r.timed_out) << command;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_TRUE(r.err.starts_with("文件损坏（解析失败）: " + sys("todos.json").string() + ": JSON 解析失败: "))
          << r.err.substr(0, 300);
      EXPECT_LT(r.err.size(), 800u) << r.err.substr(0, 300);
    }
    EXPECT_EQ(fs::file_size(sys("todos.json")), text.size());  // never overwritten
  }

  fs::resize_file(sys("todos.json"), storage::kMaxDataFileBytes + 10);  // sparse
  auto r = run_invoke_within(invoke_args("list_todos", Json::object(), ws()), kHang);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "IO 错误: " + sys("todos.json").string() + ": 文件过大（268435466 字节，上限 268435456 字节）\n");
}

// ---- nothing replaced that could not be kept aside ----

// graph.json that cannot be read (injected: tests run as root): the record is saved
// all the same, the graph step's failure is logged, and graph.json is untouched.
TEST_F(DataSafety, SaveKeepsAnUnreadableGraph) {
  const std::string today = clock::today();
  ok("create_goal", {{"name", "G"}});
  ok("save_record", {{"record", record_json("一", "G", today)}});
  const std::string graph_before = read_file(sys("graph.json"));
  for (int error : {EACCES, EIO}) {
    storage::faults::Scope scope;
    scope->fail_reads_of(sys("graph.json"), error);
    LogCapture logs;
    const Json saved = ok("save_record", {{"record", record_json("二" + std::to_string(error), "G", today, "10:00")}});
    EXPECT_TRUE(fs::exists(ws() / today.substr(0, 4) / today.substr(5, 2) / std::string(saved["filename"])));
    EXPECT_GE(logs.count("[graph] graph.json was not replaced"), 1u);
    EXPECT_EQ(read_file(sys("graph.json")), graph_before);
  }
  ok("save_record", {{"record", record_json("三", "G", today, "11:00")}});  // readable again: the graph follows
  EXPECT_NE(read_file(sys("graph.json")), graph_before);
}

// ---- writers that meet ----

// Whether process `pid` waits for an advisory file lock ("N: -> FLOCK ... pid ...").
bool waits_for_file_lock(pid_t pid) {
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (w.size() > 5 && w[1] == "->" && w[2] == "FLOCK" && w[5] == std::to_string(pid)) return true;
  }
  return false;
}

// Every command that writes a workspace waits for the write lock across processes,
// in each of its modes (support/write_lock_table.h): while this test holds the lock,
// the command (run by tesselog_invoke on a workspace prepared for the mode) is seen
// waiting for the lock file and changes no file; once the lock is let go it
// finishes and changes what it is for.
TEST_F(DataSafety, EveryWritingModeWaitsForTheWriteLock) {
  for (const auto& m : write_modes()) {
    FolderModeWorkspace mode_ws;
    std::optional<FakeProvider> provider;
    const Json args = prepare_mode(m, mode_ws, provider);
    const auto before = mode_ws.files();
    TempDir io;
    pid_t pid = -1;
    {
      auto guard = tesselog::testing::lock_at(mode_ws.root());
      pid = spawn_invoke({m.command, args.dump()}, io.path() / "out", io.path() / "err");
      const auto deadline = steady_clock::now() + kHang;
      bool waiting = false;
      while (!waiting && steady_clock::now() < deadline) {
        waiting = waits_for_file_lock(pid);
        if (!waiting && wait_exit(pid, milliseconds(1))) break;  // it ran without the lock
      }
      EXPECT_TRUE(waiting) << m.name() << " did not wait for the write lock: " << read_file(io.path() / "err");
      EXPECT_EQ(changed_files(before, mode_ws.files()), std::vector<std::string>{}) << m.name() << " changed files while another process held the lock";
      if (!waiting) continue;
    }
    auto code = wait_exit(pid, kHang);
    ASSERT_TRUE(code) << m.name() << " hung after the lock was let go";
    EXPECT_EQ(*code, 0) << m.name() << ": " << read_file(io.path() / "err");
    EXPECT_FALSE(changed_files(before, mode_ws.files()).empty()) << m.name() << " changed no file";
  }
}

// Every writing command checks its arguments before it takes the write lock or
// touches the disk: a refused call leaves a bare folder as it was (no `.system/`,
// no lock file), and a missing root is not made.
TEST_F(DataSafety, RefusedWritesLeaveTheFolderAsItWas) {
  // Arguments each writing command refuses (or, for clear_report_cache, answers
  // null to) without writing; "root" is the bare folder unless a "path" or "root" is
  // given. The placeholders stand for the bare folder and a folder inside it that
  // does not exist.
  const std::string here = "<bare>", missing = "<missing>";
  const std::map<std::string, std::vector<Json>> refused = {
      {"save_record", {{{"record", record_json("x", "", "2023-02-29")}}}},
      {"delete_record", {{{"filename", "../x.md"}}, {{"filename", "notes.md"}}}},
      {"write_draft", {{{"content", 5}}}},
      {"clear_draft", {{{"root", missing}}}},
      {"create_goal", {{{"name", "../x"}}, {{"name", ""}}}},
      {"delete_goal", {{{"name", "../x"}}}},
      {"rename_goal", {{{"oldName", "../x"}, {"newName", "y"}}, {{"oldName", "x"}, {"newName", " "}},
                       {{"oldName", "x"}, {"newName", "a/b"}}}},
      {"update_goal_progress", {{{"name", "../x"}, {"progress", 10}}, {{"name", "x"}, {"progress", 300}}}},
      {"add_todo", {{{"title", "  "}}}},
      {"update_todo", {{{"id", "x"}, {"patch", {{"title", " "}}}}}},
      {"toggle_todo", {{{"id", 5}}}},
      {"remove_todo", {{{"id", 5}}}},
      {"clear_completed_todos", {{{"root", missing}}}},
      {"write_agent_config", {{{"path", missing}, {"patch", Json::object()}}, {{"path", here}, {"patch", 5}}}},
      {"write_ai_behavior", {{{"path", missing}, {"patch", Json::object()}}, {{"path", here}, {"patch", 5}}}},
      {"open_workspace", {{{"path", missing}}}},
      {"read_workspace_meta", {{{"path", missing}}}},
      {"clear_report_cache", {{{"kind", "weekly"}, {"period", "../x"}}, {{"kind", "../x"}, {"period", "2024"}},
                              {{"kind", "hourly"}, {"period", "2024"}}}},
      {"ai_generate_report", {{{"kind", "weekly"}, {"period", "../x"}}, {{"kind", "monthly"}, {"period", "../x"}},
                              {{"kind", "daily"}, {"period", "2023-02-29"}}, {{"kind", "yearly"}, {"period", "x"}},
                              {{"kind", "hourly"}, {"period", "2024"}}}},
      {"save_yearly_insight", {{{"year", "../x"}, {"body", "- **本期工作**：x\n"}}, {{"year", "2024"}, {"body", "x"}}}},
      {"ai_organize", {{{"draft", "x"}, {"userRatings", "x"}}}},
      {"extract_text_to_graph", {{{"text", 5}}}},
      {"move_node", {{{"nodeId", "t_a"}, {"x", 1e39}, {"y", 0}}}},
      {"get_graph", {{{"root", missing}}}},
      {"undo_graph", {{{"root", missing}}}},
      {"redo_graph", {{{"root", missing}}}},
      {"update_edge", {{{"edge", {{"id", "e"}}}}}},
      {"delete_edge", {{{"edgeId", 5}}}},
      {"create_topic", {{{"name", 5}}}},
      {"rename_topic", {{{"oldName", "a"}, {"newName", " "}}}},
      {"delete_topic", {{{"topicNodeId", 5}}}},
      {"delete_empty_topics", {{{"topicNodeIds", "t_a"}}}},
      {"link_records_to_topic", {{{"topicName", "a"}, {"filenames", "x.md"}}}},
      {"link_topic_to_goal", {{{"topicNodeId", "t_a"}, {"goalName", "../x"}}}},
      {"unlink_topic_from_goal", {{{"topicNodeId", 5}}}},
  };
  for (const auto& command : shell::command_table()) {
    if (command.writes != commands::Writes::Workspace) continue;
    const auto cases = refused.find(command.name);
    if (cases == refused.end()) {
      ADD_FAILURE() << command.name << " writes, but this test has no refused arguments for it";
      continue;
    }
    for (Json args : cases->second) {
      TempDir bare;
      if (!args.contains("root") && !args.contains("path")) args["root"] = here;
      for (const char* key : {"root", "path"}) {
        if (args.contains(key) && args[key] == missing) args[key] = (bare.path() / "nope").string();
        if (args.contains(key) && args[key] == here) args[key] = bare.path().string();
      }
      const auto answer = call(command.name, args);
      EXPECT_TRUE(command.name == "clear_report_cache" ? answer && answer->is_null() : !answer)
          << command.name << " " << args.dump();
      std::vector<std::string> left;
      for (const auto& e : fs::recursive_directory_iterator(bare.path())) left.push_back(e.path().string());
      EXPECT_TRUE(left.empty()) << command.name << " " << args.dump() << " left " << left.front();
    }
  }
}

// update_goal_progress beside saves in one program keeps every goal line.
TEST_F(DataSafety, GoalProgressBesideSavesKeepsEveryGoalLine) {
  const std::string today = clock::today();
  ok("create_goal", {{"name", "G"}});
  constexpr int kSaves = 60;
  std::atomic<bool> saving{true};
  std::thread progress([&] {
    for (int i = 0; saving && i < 10 * kSaves; ++i) {
      auto r = call("update_goal_progress", {{"root", root()}, {"name", "G"}, {"progress", i % 101}});
      EXPECT_TRUE(r) << (r ? std::string() : r.error().message);
    }
  });
  for (int i = 0; i < kSaves; ++i) {
    const std::string time = hh_mm(8 + i / 60, i % 60);
    ok("save_record", {{"record", record_json("记录" + std::to_string(i), "G", today, time)}});
  }
  saving = false;
  progress.join();
  EXPECT_EQ(goal_lines(ws(), "G"), static_cast<std::size_t>(kSaves));
}

// Eight tesselog_invoke processes saving records and adding todos at once lose
// nothing: every todo, record, goal line, topic entry and count is there.
TEST_F(DataSafety, EightProcessesAtOnceLoseNothing) {
  const std::string today = clock::today();
  ok("create_goal", {{"name", "G"}});
  constexpr int kProcesses = 8, kEach = kProcessRounds;
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int p = 0; p < kProcesses; ++p) {
    workers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = std::to_string(p) + "-" + std::to_string(i);
        const std::string time = hh_mm(p, i);
        auto saved = run_invoke_within(
            invoke_args("save_record", {{"record", record_json("记录" + tag, "G", today, time)}}, ws()), kHang);
        auto added = run_invoke_within(invoke_args("add_todo", {{"title", "待办" + tag}}, ws()), kHang);
        if (saved.exit_code != 0 || added.exit_code != 0) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  constexpr std::size_t kAll = kProcesses * kEach;
  auto todos = journal::load_todos(ws());
  ASSERT_TRUE(todos);
  std::set<std::string> titles;
  for (const auto& t : todos->todos) titles.insert(t.title);
  EXPECT_EQ(titles.size(), kAll);
  EXPECT_EQ(goal_lines(ws(), "G"), kAll);
  std::size_t records = 0;
  for (const auto& e : fs::recursive_directory_iterator(ws() / today.substr(0, 4))) records += e.is_regular_file();
  EXPECT_EQ(records, kAll);
  EXPECT_EQ(ok("get_metrics", Json::object())["records"], kAll);
  EXPECT_EQ(json::parse(read_file(sys("record_topics.json")))->size(), kAll);
  expect_every_file_parses(ws());
  EXPECT_TRUE(temp_files(ws()).empty());
}

// A lock file that is no regular file (a link, one leading nowhere, a named pipe,
// a folder) is replaced by a fresh one, never skipped: processes that create topics
// at once keep every topic, as with a regular lock file.
TEST_F(DataSafety, AnOddLockFileStillLocksAcrossProcesses) {
  constexpr int kProcesses = 8;
  const int each = kProcessRounds < 25 ? 2 : 6;
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> forms = {
      {"a link", [](const fs::path& lock) { fs::create_symlink("/dev/null", lock); }},
      {"a dangling link", [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "nowhere", lock); }},
      {"a named pipe", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& lock) { fs::create_directories(lock / "inside"); }},
  };
  for (const auto& [form, plant] : forms) {
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_TRUE(call("read_workspace_meta", {{"path", root.string()}}));
    const fs::path lock = storage::write_lock_path(root);
    fs::remove(lock);
    plant(lock);
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int p = 0; p < kProcesses; ++p) {
      workers.emplace_back([&, p] {
        for (int i = 0; i < each; ++i) {
          const std::string name = "题" + std::to_string(p) + "-" + std::to_string(i);
          auto r = run_invoke_within(invoke_args("create_topic", {{"name", name}}, root), kHang);
          if (r.exit_code != 0) ++failures;
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0) << form;
    auto graph = call("get_graph", {{"root", root.string()}});
    ASSERT_TRUE(graph) << form;
    std::size_t topics = 0;
    for (const auto& n : (*graph)["nodes"]) topics += n["type"] == "topic";
    EXPECT_EQ(topics, static_cast<std::size_t>(kProcesses * each)) << form;
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0) << form;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << form;
  }
}

// Deleting a record, and moving one to another date, flush the folder after the
// unlink, so the removal survives a power cut as the goal line's change does.
TEST_F(DataSafety, DeletesAndMovesFlushTheFolderAfterTheUnlink) {
  const std::string today = clock::today();
  ok("create_goal", {{"name", "G"}});
  const std::string moved = ok("save_record", {{"record", record_json("移", "G", "2024-05-01")}})["filename"];
  const std::string deleted = ok("save_record", {{"record", record_json("删", "G", today)}})["filename"];
  const fs::path may = ws() / "2024" / "05";
  const fs::path now_dir = ws() / today.substr(0, 4) / today.substr(5, 2);
  using storage::faults::Step;
  const auto unlink_then_flush = [](const std::vector<storage::faults::StepTaken>& steps, const fs::path& file) {
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      if (steps[i].step == Step::Unlink && steps[i].target == file) {
        return steps[i + 1].step == Step::SyncFolder && steps[i + 1].target == file.parent_path();
      }
    }
    return false;
  };
  {
    storage::faults::Scope scope;
    scope->count_steps();
    ok("delete_record", {{"filename", deleted}});
    EXPECT_TRUE(unlink_then_flush(scope->steps_taken(), now_dir / deleted));
  }
  {
    storage::faults::Scope scope;
    scope->count_steps();
    Json r = record_json("移", "G", "2024-06-02");
    r["filename"] = moved;
    ok("save_record", {{"record", r}});
    EXPECT_TRUE(unlink_then_flush(scope->steps_taken(), may / moved));
  }
  // A failed unlink is answered, and the record stays.
  const std::string kept = ok("save_record", {{"record", record_json("留", "G", today, "12:00")}})["filename"];
  for (std::uint64_t n = 1;; ++n) {
    storage::faults::Scope scope;
    scope->count_steps();
    scope->fail_nth_step(n, EIO);
    auto r = call("delete_record", {{"root", root()}, {"filename", kept}});
    const auto steps = scope->steps_taken();
    if (!scope->step_fault_fired()) break;
    if (steps.size() == n && steps.back().step == Step::Unlink) {
      EXPECT_FALSE(r);
      EXPECT_TRUE(fs::exists(now_dir / kept));
      break;
    }
  }
}

// ---- disk faults at every step ----

// The data files a change leaves must each be its old or its new whole content. The
// derived files (graph, index and topic pages, snapshots) follow whatever data was
// stored, so they are only checked to be whole (by expect_every_file_parses).
bool is_derived(const std::string& rel) {
  return rel == ".system/graph.json" || rel.starts_with(".system/topics/") || rel == ".system/goals/_index.md" ||
         rel.starts_with(".system/stats/");
}

void expect_old_or_new(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after, const std::map<std::string, std::string>& now,
                       const std::string& what) {
  std::set<std::string> names;
  for (const auto* m : {&before, &after, &now}) {
    for (const auto& [k, v] : *m) names.insert(k);
  }
  for (const auto& name : names) {
    if (is_derived(name)) continue;
    const auto b = before.find(name), a = after.find(name), n = now.find(name);
    const bool as_before = (b == before.end()) == (n == now.end()) && (n == now.end() || n->second == b->second);
    const bool as_after = (a == after.end()) == (n == now.end()) && (n == now.end() || n->second == a->second);
    EXPECT_TRUE(as_before || as_after) << what << ": " << name << " is neither its old nor its new content";
  }
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Puts `to`'s content back to `from`'s, keeping the folder `to` itself: the
// workspace stays the folder that was opened, as it would between two commands.
void restore_tree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(to)) fs::remove_all(e.path());
  copy_tree(from, to);
}

// save_record with a disk fault (ENOSPC, EIO) at each write step in turn: a fault
// in the record's own write is answered, one in a follow-up step is not (the record
// is saved), and every file is its old or its new whole content, with no temporary
// file left.
TEST_F(DataSafety, SaveRecordWithADiskFaultAtEachStep) {
  clock::ScopedFixedClock fixed(sys_days{2025y / March / 3} + 1h);
  const std::string date = "2025-03-03";
  ok("create_goal", {{"name", "G"}});
  ok("create_goal", {{"name", "H"}});
  const std::string name = ok("save_record", {{"record", record_json("旧", "G", date)}})["filename"];
  ok("add_todo", {{"title", "a"}});
  // The change: the record moves to goal H with new topics and content.
  Json edit = record_json("旧", "H", date);
  edit["filename"] = name;
  edit["topics"] = {"新主题"};
  edit["content"] = "改过的内容";

  TempDir pristine;
  copy_tree(ws(), pristine.path());
  const auto before = files_of(ws());
  storage::faults::Scope scope;
  scope->count_steps();
  ok("save_record", {{"record", edit}});
  const std::uint64_t steps = scope->steps_seen();
  scope->clear();
  const auto after = files_of(ws());
  ASSERT_GT(steps, 10u);
  constexpr std::uint64_t kRecordSteps = 5;
  const std::string record_rel = "2025/03/" + name;
  const fs::path record_path = ws() / record_rel;

  for (std::uint64_t n = 1; n <= steps; ++n) {
    for (int error : {ENOSPC, EIO}) {
      const std::string what = "fault " + std::to_string(error) + " at step " + std::to_string(n);
      restore_tree(pristine.path(), ws());
      scope->fail_nth_step(n, error);
      auto r = call("save_record", {{"root", root()}, {"record", edit}});
      ASSERT_TRUE(scope->step_fault_fired()) << what;
      scope->clear();
      const std::string message = std::error_code(error, std::generic_category()).message();
      // The record file's own write takes the first steps; its last (the folder
      // flush) fails after the new record is in place.
      if (n <= kRecordSteps) {
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().text(), "写入日记文件失败: IO 错误: " + message) << what;
        EXPECT_EQ(read_file(record_path), n == kRecordSteps ? after.at(record_rel) : before.at(record_rel)) << what;
      } else {
        EXPECT_TRUE(r) << what << ": " << r.error();
        EXPECT_EQ(read_file(record_path), after.at(record_rel)) << what;
      }
      expect_old_or_new(before, after, files_of(ws()), what);
      expect_every_file_parses(ws());
      EXPECT_TRUE(temp_files(ws()).empty()) << what;
    }
  }
}

// A todo change with a fault at each step: the old list or the new list, whole.
TEST_F(DataSafety, TodoChangeWithADiskFaultAtEachStep) {
  ok("add_todo", {{"title", "a"}});
  const std::string old_list = read_file(sys("todos.json"));
  storage::faults::Scope scope;
  scope->count_steps();
  ok("add_todo", {{"title", "b"}});
  const std::uint64_t steps = scope->steps_seen();
  scope->clear();
  ASSERT_EQ(steps, 5u);
  for (std::uint64_t n = 1; n <= steps; ++n) {
    write_file(sys("todos.json"), old_list);
    scope->fail_nth_step(n, ENOSPC);
    auto r = call("add_todo", {{"root", root()}, {"title", "b"}});
    scope->clear();
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().text(), "IO 错误: No space left on device");
    auto list = journal::load_todos(ws());
    ASSERT_TRUE(list);
    // Only the folder flush comes after the new list is in place.
    EXPECT_EQ(list->todos.size(), n == steps ? 2u : 1u) << n;
    if (n != steps) {
      EXPECT_EQ(read_file(sys("todos.json")), old_list);
    }
    EXPECT_TRUE(temp_files(ws()).empty());
  }
}

// ---- flushing ----

// A file rebuilt from the data files: flushing it would only cost time.
bool is_rebuilt_file(const fs::path& root, const fs::path& p) {
  const fs::path sys = storage::system_dir(root);
  const fs::path parent = p.parent_path();
  return parent == sys / "topics" || p == sys / "goals" / "_index.md" || parent == sys / "stats" / "snapshots";
}

// Every data file a command writes is flushed before its rename and its folder
// after it, so a success survives a power cut; rebuilt files are not flushed, and
// their folders are flushed once per command.
TEST_F(DataSafety, DataFilesAreFlushedBeforeTheirRenameRebuiltFoldersOnce) {
  clock::ScopedFixedClock fixed(sys_days{2025y / March / 3} + 1h);
  const std::string date = "2025-03-03";
  ok("create_goal", {{"name", "Old"}});
  const std::string kept = ok("save_record", {{"record", record_json("留", "Old", date, "08:00")}})["filename"];
  Json edit = record_json("留", "Old", date, "08:00");
  edit["filename"] = kept;
  edit["topics"] = {"主题", "另一个"};
  const Json agent = *json::parse(R"({"useGlobal":false,"model":"m"})");
  const std::vector<std::pair<std::string, Json>> commands = {
      {"create_goal", {{"name", "G"}}},
      {"save_record", {{"record", record_json("新", "G", date, "10:00")}}},
      {"save_record", {{"record", edit}}},
      {"update_goal_progress", {{"name", "G"}, {"progress", 40}}},
      {"rename_goal", {{"oldName", "Old"}, {"newName", "New"}}},
      {"create_topic", {{"name", "话题"}}},
      {"rename_topic", {{"oldName", "主题"}, {"newName", "改名主题"}}},
      {"link_records_to_topic", {{"topicName", "话题"}, {"filenames", {kept}}}},
      {"write_draft", {{"content", "草稿"}}},
      {"add_todo", {{"title", "t"}}},
      {"write_agent_config", {{"path", root()}, {"patch", agent}}},
      {"save_yearly_insight", {{"year", "2024"}, {"body", "# 年报 2024\n\n- **本期工作**：总述\n"}}},
      {"delete_record", {{"filename", kept}}},
  };
  using storage::faults::Step;
  for (const auto& [name, args] : commands) {
    Json a = args;
    if (!a.contains("path")) a["root"] = root();
    storage::faults::Scope scope;
    scope->count_steps();
    auto r = call(name, a);
    ASSERT_TRUE(r) << name << ": " << r.error();
    const auto steps = scope->steps_taken();
    std::map<fs::path, int> rebuilt_folder_flushes;
    std::set<fs::path> data_folders;
    std::size_t data_files = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].step != Step::Rename || !steps[i].target.has_parent_path()) continue;
      const fs::path& file = steps[i].target;
      const auto before = steps.begin() + static_cast<std::ptrdiff_t>(i);
      const bool synced = std::any_of(steps.begin(), before, [&](const auto& s) {
        return s.step == Step::Sync && s.target == file;
      });
      if (is_rebuilt_file(ws(), file)) {
        EXPECT_FALSE(synced) << name << " flushed the rebuilt file " << file;
        rebuilt_folder_flushes[file.parent_path()] = 0;
        continue;
      }
      ++data_files;
      data_folders.insert(file.parent_path());
      EXPECT_TRUE(synced) << name << " renamed the data file " << file << " without flushing it";
      EXPECT_TRUE(std::any_of(before, steps.end(), [&](const auto& s) {
        return s.step == Step::SyncFolder && s.target == file.parent_path();
      })) << name << " did not flush the folder of " << file;
    }
    EXPECT_GT(data_files, 0u) << name;
    for (const auto& s : steps) {
      if (s.step == Step::SyncFolder && rebuilt_folder_flushes.contains(s.target)) ++rebuilt_folder_flushes[s.target];
    }
    for (const auto& [folder, flushes] : rebuilt_folder_flushes) {
      if (data_folders.contains(folder)) continue;
      EXPECT_EQ(flushes, 1) << name << " flushed " << folder;
    }
  }
}

// ---- killed processes ----

// Saves and todo changes killed at random moments, a few hundred times: afterwards
// every file parses, and after the next save no temporary file is left.
TEST_F(DataSafety, KillsInTheMiddleOfSavesLeaveEveryFileWhole) {
  const std::string today = clock::today();
  ok("create_goal", {{"name", "G"}});
  ok("save_record", {{"record", record_json("起点", "G", today)}});
  // How long one save takes here, to spread the kills over it.
  const auto t0 = steady_clock::now();
  ASSERT_EQ(
      run_invoke(invoke_args("save_record", {{"record", record_json("量", "G", today, "08:00")}}, ws())).exit_code, 0);
  const auto save_time = duration_cast<microseconds>(steady_clock::now() - t0);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> delay(0, std::max<long>(2000, save_time.count() * 3 / 2));
  constexpr int kKills = 8 * kProcessRounds;
  int killed = 0;  // processes the signal ended before they finished
  for (int done = 0; done < kKills; ++done) {
    const std::string time = hh_mm(10 + done / 60 % 12, done % 60);
    const auto args =
        done % 3 == 2
            ? invoke_args("add_todo", {{"title", "t" + std::to_string(done)}}, ws())
            : invoke_args("save_record",
                          {{"record", record_json("记录" + std::to_string(done % 40), "G", today, time)}}, ws());
    const pid_t pid = spawn_invoke(args);
    std::this_thread::sleep_for(microseconds(delay(rng)));  // a random moment, not an ordering
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
  }
  EXPECT_GT(killed, 0) << "every process finished before its kill: nothing was tested";
  expect_every_file_parses(ws());
  ASSERT_EQ(
      run_invoke(invoke_args("save_record", {{"record", record_json("终点", "G", today, "23:00")}}, ws())).exit_code,
      0);
  EXPECT_EQ(temp_files(ws()), std::vector<std::string>{});
  expect_every_file_parses(ws());
}


// A process killed while it held the write lock, mid-write: the next command that
// locks the workspace removes the temporary files it left, in whatever folder.
TEST_F(DataSafety, TheNextCommandRemovesTheTemporaryFilesOfAKilledHolder) {
  ok("add_todo", {{"title", "a"}});
  const fs::path month = ws() / "2025" / "03";
  fs::create_directories(month);
  fs::create_directories(sys("topics"));
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto guard = tesselog::testing::lock_at(ws());
    const std::string me = std::to_string(::getpid());
    for (const fs::path& p : {month / ("2025-03-03-x.md.tmp." + me + ".0"), sys("topics/y.md.tmp." + me + ".1")}) {
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, "half", 4) != 4) std::_Exit(3);
    }
    ::raise(SIGKILL);
    std::_Exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_EQ(temp_files(ws()).size(), 2u);
  ok("add_todo", {{"title", "b"}});
  EXPECT_EQ(temp_files(ws()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tesselog::testing
