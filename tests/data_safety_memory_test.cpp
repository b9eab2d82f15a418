// Data safety on the in-memory disk: the fast twins of the data-safety tests that
// start processes. Every command runs in this program against a MemoryDisk, which
// records each file change made without the workspace's write lock and can lose
// whatever was not flushed, as a power cut does. The commands that ask a model get
// their answers from a fake provider in this program.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>

#include "commands/dispatch.h"
#include "commands/table.h"
#include "shell_core/command_table.h"
#include "journal/store.h"
#include "journal/todos.h"
#include "storage/faults.h"
#include "storage/memory_disk.h"
#include "storage/store.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/clock.h"
#include "util/json.h"

namespace tesselog::testing {
namespace {

using json::Json;
using namespace std::chrono;

Json record_json(const std::string& title, const std::string& goal, const std::string& date,
                 const std::string& time = "09:00") {
  return Json{{"date", date},         {"time", time},  {"title", title},      {"content", "内容 " + title},
              {"ratings", {1, 0, 2, 0, 0}}, {"goal", goal}, {"topics", {"主题"}}, {"filename", ""}};
}

const fs::path kCallLog = ".system/llm_calls.jsonl";  // relative to the root

// The model's answers to the three commands that ask one and write.
const Json kInsight = {{"pattern", "p"}, {"suggestion", "s"}, {"efficiencyNote", ""}, {"sections", Json::array()}};
const Json kOrganized = {{"title", "t"}, {"content", "c"}};
const Json kExtracted = {{"entities", Json::array({Json{{"name", "抽"}, {"type", "project"}}})},
                         {"relationships", Json::array()}};

// A workspace on a fresh in-memory disk (behind a fault disk), on which its commands
// run; the test's own steps outside the workspace reach that disk too.
class MemoryWorkspace {
 public:
  MemoryWorkspace() : root_("/memory-ws-" + std::to_string(next_++)), faults_(mem_), use_(faults_) {
    (void)mem_.make_folders(root_);
    mem_.watch_locks(root_);
  }
  storage::MemoryDisk& mem() { return mem_; }
  storage::faults::FaultDisk& faults() { return faults_; }
  const fs::path& root() const { return root_; }
  Result<Json> run(const std::string& name, Json args) {
    if (!args.contains("path")) args["root"] = root_.string();
    return call(name, args, faults_);
  }
  Json ok(const std::string& name, Json args) {
    auto r = run(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? std::string() : r.error().message);
    return r ? *r : Json();
  }
  // The workspace's model is the one at `url` (a fake provider's).
  void connect_model(const std::string& url) {
    mem_.put(root_ / ".system" / "config.toml",
             "[agent]\nmodel = \"deepseek-chat\"\napi_key = \"k\"\napi_base = \"" + url + "\"\n\n[ai]\n");
  }
  // The files changed without the write lock, but the model call log: every AI call
  // adds its line to it in one write of its own, under no workspace lock.
  std::vector<fs::path> changes_without_lock() {
    std::vector<fs::path> out;
    for (auto& path : mem_.changes_without_lock()) {
      if (path != root_ / kCallLog) out.push_back(std::move(path));
    }
    return out;
  }
  // Every file of the workspace by relative path (the lock file is in the lock table).
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> out;
    for (auto& [path, bytes] : mem_.files(root_)) out[path.lexically_relative(root_).string()] = std::move(bytes);
    return out;
  }

 private:
  static inline std::atomic<int> next_{0};
  fs::path root_;
  storage::MemoryDisk mem_;
  storage::faults::FaultDisk faults_;
  storage::DiskScope use_;
};

class DataSafetyInMemory : public ::testing::Test {
 protected:
  TempHome home_;
};

// A workspace with something in every file, the model connected, and the
// arguments of every command of the table against it: the writing commands each
// change something (in table order: undo follows a move, the edge deleted is the
// one updated before), and the model's answer for each command that asks one.
struct Scene {
  std::map<std::string, Json> calls;
  std::map<std::string, Json> answers;
  std::map<std::string, std::function<void()>> setups;  // run just before the command
};

Scene set_scene(MemoryWorkspace& ws) {
  ws.connect_model("http://127.0.0.1:9");  // each command that asks a model connects its own
  const std::string today = clock::today();
  const std::string year = today.substr(0, 4), month = today.substr(5, 2);
  for (const char* g : {"G", "H", "Old"}) ws.ok("create_goal", {{"name", g}});
  const std::string record_name = ws.ok("save_record", {{"record", record_json("旧", "G", today)}})["filename"];
  const std::string linked_name =
      ws.ok("save_record", {{"record", record_json("链", "", today, "08:00")}})["filename"];
  const std::string todo_id = ws.ok("add_todo", {{"title", "a"}})[0]["id"];
  ws.ok("toggle_todo", {{"id", ws.ok("add_todo", {{"title", "done"}}).back()["id"]}});
  const auto topic_id = [&](const std::string& name) {
    const Json g = ws.ok("create_topic", {{"name", name}});
    for (const auto& n : g["nodes"]) {
      if (n["type"] == "topic" && n["name"] == name) return n["id"].get<std::string>();
    }
    ADD_FAILURE() << "no node for topic " << name;
    return std::string();
  };
  const std::string lone = topic_id("孤"), empty = topic_id("空"), linked = topic_id("链");
  ws.ok("write_draft", {{"content", "草稿"}});
  ws.mem().put(*storage::summary_cache_path(ws.root(), "weekly", "2024-w01"), "# 周报\n");
  const std::string root = ws.root().string();
  const Json agent = *json::parse(R"({"useGlobal":false,"model":"m"})");
  const Json ai = *json::parse(
      R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":1,"requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})");
  const Json empty_args = Json::object();
  Scene scene;
  // Reading the graph places a node still at the placeholder place (as an older
  // graph file has them); the commands before it have placed every node.
  scene.setups["get_graph"] = [&ws] {
    const fs::path path = storage::graph_path(ws.root());
    Json graph = *json::parse(ws.files().at(path.lexically_relative(ws.root()).string()));
    graph["nodes"][0]["x"] = 0;
    graph["nodes"][0]["y"] = 0;
    ws.mem().put(path, graph.dump(2));
  };
  scene.answers = {{"ai_generate_report", kInsight},  {"ai_organize", kOrganized},
                   {"extract_text_to_graph", kExtracted}, {"ai_recommend_topics", Json::array()},
                   {"ai_extract_key_topics", Json::array()}, {"ai_suggest_topic_records", Json::array()},
                   {"ai_suggest_topic_name", Json::array()}, {"ai_suggest_goals", Json::array()},
                   {"ai_classify_uncategorized", Json::array()}, {"ai_classify_topics_to_goals", Json::array()},
                   {"ai_test_connection", Json::array()}};
  scene.calls = {
      // writing
      {"save_record", {{"record", record_json("新", "G", today, "10:00")}}},
      {"delete_record", {{"filename", record_name}}},
      {"write_draft", {{"content", "x"}}},
      {"clear_draft", empty_args},
      {"create_goal", {{"name", "N"}}},
      {"update_goal_progress", {{"name", "G"}, {"progress", 40}}},
      {"rename_goal", {{"oldName", "Old"}, {"newName", "New"}}},
      {"delete_goal", {{"name", "H"}}},
      {"add_todo", {{"title", "b"}}},
      {"update_todo", {{"id", todo_id}, {"patch", {{"title", "c"}}}}},
      {"toggle_todo", {{"id", todo_id}}},
      {"clear_completed_todos", empty_args},
      {"remove_todo", {{"id", todo_id}}},
      {"write_agent_config", {{"path", root}, {"patch", agent}}},
      {"write_ai_behavior", {{"path", root}, {"patch", ai}}},
      {"read_workspace_meta", {{"path", root}}},
      {"open_workspace", {{"path", root}}},
      {"clear_report_cache", {{"kind", "weekly"}, {"period", "2024-w01"}}},
      {"save_yearly_insight", {{"year", "2024"}, {"body", "- **本期工作**：x\n"}}},
      {"ai_generate_report", {{"kind", "daily"}, {"period", today}}},
      {"ai_organize", {{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}},
      {"extract_text_to_graph", {{"text", "x"}}},
      {"move_node", {{"nodeId", lone}, {"x", 1}, {"y", 2}}},
      {"get_graph", empty_args},
      {"undo_graph", empty_args},
      {"redo_graph", empty_args},
      {"update_edge",
       {{"edge", {{"id", "e1"}, {"from", lone}, {"to", empty}, {"weight", 0.5}, {"source", "user"}, {"confirmed", true}}}}},
      {"delete_edge", {{"edgeId", "e1"}}},
      {"create_topic", {{"name", "新题"}}},
      {"rename_topic", {{"oldName", "新题"}, {"newName", "改题"}}},
      {"delete_topic", {{"topicNodeId", lone}}},
      {"delete_empty_topics", {{"topicNodeIds", {empty}}}},
      {"link_records_to_topic", {{"topicName", "链"}, {"filenames", {linked_name}}}},
      {"link_topic_to_goal", {{"topicNodeId", linked}, {"goalName", "G"}}},
      {"unlink_topic_from_goal", {{"topicNodeId", linked}}},
      // reading
      {"cmd_get_app_info", empty_args},
      {"check_for_app_update", empty_args},
      {"list_goals", empty_args},
      {"read_goal", {{"name", "G"}}},
      {"get_graph_insights", empty_args},
      {"read_record", {{"filename", linked_name}}},
      {"list_records_by_date", {{"date", today}}},
      {"list_records_by_month", {{"year", std::stoi(year)}, {"month", std::stoi(month)}}},
      {"list_year_month_day_tree", empty_args},
      {"read_draft", empty_args},
      {"get_metrics", empty_args},
      {"read_agent_config", {{"path", root}}},
      {"read_global_agent_config", empty_args},
      {"write_global_agent_config", {{"patch", {{"model", "m"}}}}},
      {"read_ai_behavior", {{"path", root}}},
      {"read_global_ai_behavior", empty_args},
      {"write_global_ai_behavior", {{"patch", {{"reportTone", "concise"}}}}},
      {"get_daily_stat", {{"date", today}}},
      {"get_weekly_stat", {{"referenceDate", today}}},
      {"get_month_weekly_recaps", {{"year", year}, {"month", month}}},
      {"get_monthly_stat", {{"year", year}, {"month", month}}},
      {"get_yearly_stat", {{"year", year}}},
      {"read_report_cache", {{"kind", "monthly"}, {"period", today.substr(0, 7)}}},
      {"read_weekly_insight", {{"period", year + "-w01"}}},
      {"read_monthly_insight", {{"period", today.substr(0, 7)}}},
      {"read_yearly_insight", {{"period", year}}},
      {"read_yearly_summary", {{"year", year}}},
      {"list_monthly_summaries", empty_args},
      {"list_todos", empty_args},
      {"get_topic_board", empty_args},
      {"get_goal_board", empty_args},
      {"read_recent_workspaces", empty_args},
      {"update_recent_workspace", {{"path", root}, {"name", "ws"}}},
      {"remove_recent_workspace", {{"path", root}}},
      {"clear_recent_workspaces", empty_args},
      {"ai_recommend_topics", empty_args},
      {"ai_extract_key_topics", empty_args},
      {"ai_suggest_topic_records", {{"topicNodeId", linked}}},
      {"ai_suggest_topic_name", {{"topicNodeId", linked}}},
      {"ai_suggest_goals", empty_args},
      {"ai_classify_uncategorized", empty_args},
      {"ai_classify_topics_to_goals", empty_args},
      {"ai_test_connection", empty_args},
      {"push_debug_state", {{"payload", "{}"}}},
      {"push_debug_log", {{"entry", {{"level", "info"}, {"message", "m"}}}}},
      {"set_app_ready", {{"ready", true}}},
      {"get_pending_commands", empty_args},
      {"read_debug_server_config", empty_args},
      {"write_debug_server_config", {{"enable", false}, {"port", 9881}}},
  };
  return scene;
}

// Runs one command of the scene after its set-up; a command that asks a model gets
// a provider of its own with its answer queued (an earlier command that asked none
// leaves no answer behind). `ready` runs last before the command.
Result<Json> run_in_scene(MemoryWorkspace& ws, const Scene& scene, const std::string& name,
                          const std::function<void()>& ready = {}) {
  if (const auto setup = scene.setups.find(name); setup != scene.setups.end()) setup->second();
  std::optional<FakeProvider> provider;
  if (const auto answer = scene.answers.find(name); answer != scene.answers.end()) {
    provider.emplace();
    ws.connect_model(provider->url());
    provider->push_text(llm::Provider::DeepSeek, answer->second.dump());
  }
  if (ready) ready();
  return ws.run(name, scene.calls.at(name));
}

// Whether a command writes is read from the use cases its table entry names: here
// each command runs once, and its entry is right when the command changed some file
// of the workspace exactly when the entry says it writes. (The model call log is
// left out: every AI call adds its line, reading commands too.)
TEST_F(DataSafetyInMemory, EveryCommandChangesFilesExactlyWhenItsEntrySaysItWrites) {
  MemoryWorkspace ws;
  const Scene scene = set_scene(ws);
  const auto files = [&] {
    auto out = ws.files();
    out.erase(kCallLog.string());
    return out;
  };
  // Opening a workspace writes only what it lacks: its configuration is taken away first.
  const std::set<std::string> needs_no_config = {"read_workspace_meta", "open_workspace"};
  for (const auto& command : shell::command_table()) {
    if (!scene.calls.contains(command.name)) {
      ADD_FAILURE() << command.name << " has no arguments in this test";
      continue;
    }
    if (needs_no_config.contains(command.name)) (void)ws.mem().unlink(ws.root() / ".system" / "config.toml");
    std::map<std::string, std::string> before;
    auto r = run_in_scene(ws, scene, command.name, [&] { before = files(); });
    const auto after = files();
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : after) {
      const auto was = before.find(path);
      if (was == before.end()) changed.push_back("added " + path);
      else if (was->second != bytes) changed.push_back("changed " + path);
    }
    for (const auto& [path, bytes] : before) {
      if (!after.contains(path)) changed.push_back("removed " + path);
    }
    if (command.writes == commands::Writes::Workspace) {
      EXPECT_TRUE(r) << command.name << ": " << (r ? std::string() : r.error().message);
      EXPECT_FALSE(changed.empty()) << command.name << " is said to write, but changed no file";
    } else {
      EXPECT_TRUE(changed.empty()) << command.name << " is said only to read, but " << changed.front();
    }
  }
}

// The derived files follow the data files; they are checked to parse, not to be old or new.
bool is_derived(const std::string& rel) {
  return rel == ".system/graph.json" || rel.starts_with(".system/topics/") || rel == ".system/goals/_index.md" ||
         rel.starts_with(".system/stats/");
}

// A todo's id is new in each run: the list is compared by its titles.
std::map<std::string, std::string> comparable(std::map<std::string, std::string> files) {
  if (auto it = files.find(".system/todos.json"); it != files.end()) {
    std::string titles;
    auto doc = json::parse(it->second);
    const Json* list = doc && doc->is_object() && doc->contains("todos") ? &(*doc)["todos"] : doc ? &*doc : nullptr;
    if (list && list->is_array()) {
      for (const auto& t : *list) titles += t.value("title", "") + "\n";
    } else {
      titles = it->second;
    }
    it->second = titles;
  }
  return files;
}

// The model call log is a log: each AI call adds a line (with its timing) whatever
// else happens.
void expect_old_or_new(const std::map<std::string, std::string>& before_files,
                       const std::map<std::string, std::string>& after_files,
                       const std::map<std::string, std::string>& now_files, const std::string& what,
                       bool graph_is_data = false) {
  const auto before = comparable(before_files), after = comparable(after_files), now = comparable(now_files);
  std::set<std::string> names;
  for (const auto* m : {&before, &after, &now}) {
    for (const auto& [k, v] : *m) names.insert(k);
  }
  for (const auto& name : names) {
    if (name == kCallLog) continue;
    if (is_derived(name) && !(graph_is_data && name == ".system/graph.json")) continue;
    if (storage::temp_file_writer(fs::path(name).filename().native())) continue;
    const auto b = before.find(name), a = after.find(name), n = now.find(name);
    const bool as_before = (b == before.end()) == (n == now.end()) && (n == now.end() || n->second == b->second);
    const bool as_after = (a == after.end()) == (n == now.end()) && (n == now.end() || n->second == a->second);
    EXPECT_TRUE(as_before || as_after) << what << ": " << name << " is neither its old nor its new content";
  }
}

void expect_data_files_parse(MemoryWorkspace& ws, const std::string& what) {
  for (const auto& [rel, bytes] : ws.files()) {
    if (is_derived(rel) || storage::temp_file_writer(fs::path(rel).filename().native())) continue;
    if (rel.ends_with(".json")) {
      EXPECT_TRUE(json::parse(bytes)) << what << ": " << rel;
    }
  }
  EXPECT_TRUE(journal::load_todos(ws.root())) << what;
}

// save_record (a change of record, goal files, topics and todos left alone),
// add_todo and the three commands that ask a model and write (a daily report, the
// organiser's counters, the graph after an extraction), with the process stopped
// for good at each step in turn, and then with a power cut after that: every data
// file is its old or its new whole content (the twin of the tests that kill
// processes mid-save and fail each disk step).
TEST_F(DataSafetyInMemory, SavesStoppedAtEachStepLeaveEveryDataFileOldOrNew) {
  clock::ScopedFixedClock fixed(sys_days{2025y / March / 3} + 1h);
  const std::string date = "2025-03-03";
  std::string name;
  const auto scene = [&](MemoryWorkspace& ws) {
    ws.ok("create_goal", {{"name", "G"}});
    ws.ok("create_goal", {{"name", "H"}});
    name = ws.ok("save_record", {{"record", record_json("旧", "G", date)}})["filename"];
    ws.ok("add_todo", {{"title", "a"}});
  };
  const auto edit = [&] {
    Json e = record_json("旧", "H", date);
    e["filename"] = name;
    e["topics"] = {"新主题"};
    e["content"] = "改过的内容";
    return e;
  };
  struct Change {
    std::string command;
    std::function<Json()> args;
    std::optional<Json> answer;  // the model's, for a command that asks one
    bool graph_is_data = false;  // the graph is what it changes, not a view that follows
  };
  const std::vector<Change> changes = {
      {"save_record", [&] { return Json{{"record", edit()}}; }},
      {"add_todo", [] { return Json{{"title", "b"}}; }},
      {"ai_generate_report", [&] { return Json{{"kind", "daily"}, {"period", date}}; }, kInsight},
      {"ai_organize", [] { return Json{{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}; }, kOrganized},
      {"extract_text_to_graph", [] { return Json{{"text", "x"}}; }, kExtracted, true},
  };
  for (const auto& change : changes) {
    const std::string& command = change.command;
    const auto prepared = [&](MemoryWorkspace& ws, FakeProvider& provider) {
      ws.connect_model(provider.url());
      scene(ws);
      if (change.answer) provider.push_text(llm::Provider::DeepSeek, change.answer->dump());
    };
    // One provider for every run of the command: its address is in the configuration
    // file, which then reads the same in each. An answer left over by a run that
    // stopped before asking is the same answer.
    FakeProvider provider;
    std::map<std::string, std::string> before, after;
    std::uint64_t steps = 0;
    {
      MemoryWorkspace ws;
      prepared(ws, provider);
      before = ws.files();
      ws.faults().fail_nth_step(0, 0);
      ws.ok(command, change.args());
      steps = ws.faults().steps_seen();
      after = ws.files();
    }
    ASSERT_GT(steps, 3u) << command;
    for (std::uint64_t n = 1; n <= steps; ++n) {
      for (const bool power_cut : {false, true}) {
        const std::string what =
            command + " stopped at step " + std::to_string(n) + (power_cut ? ", then a power cut" : "");
        MemoryWorkspace ws;
        prepared(ws, provider);
        ws.faults().fail_nth_step(n, EIO, /*and_later=*/true);
        (void)ws.run(command, change.args());
        ws.faults().clear();
        if (power_cut) ws.mem().crash();
        expect_old_or_new(before, after, ws.files(), what, change.graph_is_data);
        expect_data_files_parse(ws, what);
      }
    }
  }
}

}  // namespace
}  // namespace tesselog::testing
