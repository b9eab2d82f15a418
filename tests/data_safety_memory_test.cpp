// Data safety on the in-memory disk: the fast twins of the data-safety tests that
// start processes. Every command runs in this program against a MemoryDisk, which
// records each file change made without the workspace's write lock and can lose
// whatever was not flushed, as a power cut does.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "commands/dispatch.h"
#include "commands/table.h"
#include "shell_core/command_table.h"
#include "journal/store.h"
#include "journal/todos.h"
#include "storage/faults.h"
#include "storage/memory_disk.h"
#include "storage/store.h"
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

// A workspace on a fresh in-memory disk, put in place as the process's disk.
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
    return call(name, args);
  }
  Json ok(const std::string& name, Json args) {
    auto r = run(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    return r ? *r : Json();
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
  storage::UseDisk use_;
};

class DataSafetyInMemory : public ::testing::Test {
 protected:
  TempHome home_;
};

// Every command the table marks as writing makes each of its file changes while it
// holds the workspace's write lock (the twin of the test that sees each one wait
// for the lock file across processes). The commands that ask a model are left to
// that test.
TEST_F(DataSafetyInMemory, EveryWritingCommandChangesFilesOnlyUnderTheWriteLock) {
  MemoryWorkspace ws;
  const std::string today = clock::today();
  for (const char* g : {"G", "H", "Old"}) ws.ok("create_goal", {{"name", g}});
  const std::string record_name = ws.ok("save_record", {{"record", record_json("旧", "G", today)}})["filename"];
  const std::string linked_name =
      ws.ok("save_record", {{"record", record_json("链", "", today, "08:00")}})["filename"];
  const std::string todo_id = ws.ok("add_todo", {{"title", "a"}})[0]["id"];
  const auto topic_id = [&](const std::string& name) {
    const Json g = ws.ok("create_topic", {{"name", name}});
    for (const auto& n : g["nodes"]) {
      if (n["type"] == "topic" && n["name"] == name) return n["id"].get<std::string>();
    }
    ADD_FAILURE() << "no node for topic " << name;
    return std::string();
  };
  const std::string lone = topic_id("孤"), empty = topic_id("空"), linked = topic_id("链");
  const std::string root = ws.root().string();
  const Json agent = *json::parse(R"({"useGlobal":false,"model":"m"})");
  const Json ai = *json::parse(
      R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":1,"requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})");
  const std::set<std::string> asks_a_model = {"ai_generate_report", "ai_organize", "extract_text_to_graph"};
  const std::map<std::string, Json> calls = {
      {"save_record", {{"record", record_json("新", "G", today, "10:00")}}},
      {"delete_record", {{"filename", record_name}}},
      {"write_draft", {{"content", "x"}}},
      {"clear_draft", Json::object()},
      {"create_goal", {{"name", "N"}}},
      {"update_goal_progress", {{"name", "G"}, {"progress", 40}}},
      {"rename_goal", {{"oldName", "Old"}, {"newName", "New"}}},
      {"delete_goal", {{"name", "H"}}},
      {"add_todo", {{"title", "b"}}},
      {"update_todo", {{"id", todo_id}, {"patch", {{"title", "c"}}}}},
      {"toggle_todo", {{"id", todo_id}}},
      {"clear_completed_todos", Json::object()},
      {"remove_todo", {{"id", todo_id}}},
      {"write_agent_config", {{"path", root}, {"patch", agent}}},
      {"write_ai_behavior", {{"path", root}, {"patch", ai}}},
      {"read_workspace_meta", {{"path", root}}},
      {"open_workspace", {{"path", root}}},
      {"clear_report_cache", {{"kind", "weekly"}, {"period", "2024-w01"}}},
      {"save_yearly_insight", {{"year", "2024"}, {"body", "- **本期工作**：x\n"}}},
      {"move_node", {{"nodeId", lone}, {"x", 1}, {"y", 2}}},
      {"get_graph", Json::object()},
      {"undo_graph", Json::object()},
      {"redo_graph", Json::object()},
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
  };
  ASSERT_EQ(ws.mem().changes_without_lock(), std::vector<fs::path>{}) << "while setting the scene";
  for (const auto& command : shell::command_table()) {
    if (command.writes != commands::Writes::Workspace || asks_a_model.contains(command.name)) continue;
    const auto args = calls.find(command.name);
    if (args == calls.end()) {
      ADD_FAILURE() << command.name << " writes, but this test has no arguments for it";
      continue;
    }
    const auto before = ws.files();
    auto r = ws.run(command.name, args->second);
    EXPECT_TRUE(r) << command.name << ": " << (r ? "" : r.error());
    EXPECT_EQ(ws.mem().changes_without_lock(), std::vector<fs::path>{}) << command.name << " wrote without the lock";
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

void expect_old_or_new(const std::map<std::string, std::string>& before_files,
                       const std::map<std::string, std::string>& after_files,
                       const std::map<std::string, std::string>& now_files, const std::string& what) {
  const auto before = comparable(before_files), after = comparable(after_files), now = comparable(now_files);
  std::set<std::string> names;
  for (const auto* m : {&before, &after, &now}) {
    for (const auto& [k, v] : *m) names.insert(k);
  }
  for (const auto& name : names) {
    if (is_derived(name) || storage::temp_file_writer(fs::path(name).filename().native())) continue;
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

// save_record (a change of record, goal files, topics and todos left alone) and
// add_todo, with the process stopped for good at each step in turn, and then with
// a power cut after that: every data file is its old or its new whole content (the
// twin of the tests that kill processes mid-save and fail each disk step).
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
  const std::vector<std::pair<std::string, std::function<Json()>>> changes = {
      {"save_record", [&] { return Json{{"record", edit()}}; }},
      {"add_todo", [] { return Json{{"title", "b"}}; }},
  };
  for (const auto& [command, args] : changes) {
    std::map<std::string, std::string> before, after;
    std::uint64_t steps = 0;
    {
      MemoryWorkspace ws;
      scene(ws);
      before = ws.files();
      ws.faults().fail_nth_step(0, 0);
      ws.ok(command, args());
      steps = ws.faults().steps_seen();
      after = ws.files();
    }
    ASSERT_GT(steps, 3u) << command;
    for (std::uint64_t n = 1; n <= steps; ++n) {
      for (const bool power_cut : {false, true}) {
        const std::string what =
            command + " stopped at step " + std::to_string(n) + (power_cut ? ", then a power cut" : "");
        MemoryWorkspace ws;
        scene(ws);
        ws.faults().fail_nth_step(n, EIO, /*and_later=*/true);
        (void)ws.run(command, args());
        ws.faults().clear();
        if (power_cut) ws.mem().crash();
        expect_old_or_new(before, after, ws.files(), what);
        expect_data_files_parse(ws, what);
      }
    }
  }
}

}  // namespace
}  // namespace tesselog::testing
