// Every command the table marks as not writing the workspace leaves a full
// workspace as it was, and one marked as writing nothing leaves the program's own
// files (the home folder: global configuration, recent list) as they were too.
// The lock test and the refused-writes test walk only the writing commands, so a
// command that writes but is marked otherwise would escape both: this walks the
// rest of the table and compares every file before and after each call.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using json::Json;

// Kept by every AI call, under their own lock, whatever the command: the usage
// counters and the call log. Nothing else may change.
const std::set<std::string> kAiBookkeeping = {".system/metrics.json", ".system/llm_calls.jsonl"};

// Every file and folder under the root, with the files' content (the lock file aside).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    if (rel == ".system/write.lock") continue;
    out[rel] = e.is_regular_file() ? read_file(e.path()) : std::string("<folder>");
  }
  return out;
}

// The files of the home folder (its folders aside: a read may make the program's
// own folder, empty, where it looks for its files).
std::map<std::string, std::string> home_files(const fs::path& home) {
  auto out = snapshot(home);
  std::erase_if(out, [](const auto& entry) { return entry.second == "<folder>"; });
  return out;
}

std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after, bool ai) {
  std::vector<std::string> out;
  for (const auto& [path, text] : after) {
    if (ai && kAiBookkeeping.contains(path)) continue;
    const auto it = before.find(path);
    if (it == before.end()) out.push_back("added " + path);
    else if (it->second != text) out.push_back("changed " + path);
  }
  for (const auto& [path, text] : before) {
    if (!after.contains(path) && !(ai && kAiBookkeeping.contains(path))) out.push_back("removed " + path);
  }
  return out;
}

class ReadOnlyCommands : public WorkspaceTest {
 protected:
  TempHome home_;
  FakeProvider provider_;
};

TEST_F(ReadOnlyCommands, LeaveEveryFileOfTheWorkspaceAsItWas) {
  // A workspace with something in every file: goals, records, a draft, todos,
  // topics linked to records and goals, graph edits, reports and settings.
  const std::string today = clock::today();
  const std::string year = today.substr(0, 4), month = today.substr(5, 2);
  write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + provider_.url() + "\""});
  ok("create_goal", {{"name", "G"}});
  const auto record = [&](const std::string& title, const std::string& goal) {
    return Json{{"date", today},         {"time", "09:00"}, {"title", title}, {"content", "内容 " + title},
                {"ratings", {1, 0, 2, 0, 0}}, {"goal", goal},    {"topics", {"主题"}}, {"filename", ""}};
  };
  const std::string filename = ok("save_record", {{"record", record("一", "G")}})["filename"];
  ok("save_record", {{"record", record("二", "")}});
  ok("write_draft", {{"content", "草稿"}});
  ok("add_todo", {{"title", "待办"}});
  std::string topic_id;
  const Json graph = ok("create_topic", {{"name", "题"}});
  for (const auto& n : graph["nodes"]) {
    if (n["type"] == "topic" && n["name"] == "题") topic_id = n["id"];
  }
  ASSERT_FALSE(topic_id.empty());
  ok("link_records_to_topic", {{"topicName", "题"}, {"filenames", {filename}}});
  ok("link_topic_to_goal", {{"topicNodeId", topic_id}, {"goalName", "G"}});
  ok("save_yearly_insight", {{"year", year}, {"body", "- **本期工作**：x\n"}});
  ok("read_workspace_meta", {{"path", root()}});

  struct Call {
    Json args;
    bool ai = false;  // asks the model (answered by the fake provider)
  };
  const Json empty = Json::object();
  const Json agent_patch = {{"model", "m"}};
  const Json behavior_patch = {{"reportTone", "concise"}};
  const std::map<std::string, Call> calls = {
      {"ai_recommend_topics", {empty, true}},
      {"ai_extract_key_topics", {empty, true}},
      {"ai_suggest_topic_records", {{{"topicNodeId", topic_id}}, true}},
      {"ai_suggest_topic_name", {{{"topicNodeId", topic_id}}, true}},
      {"ai_suggest_goals", {empty, true}},
      {"ai_classify_uncategorized", {empty, true}},
      {"ai_classify_topics_to_goals", {empty, true}},
      {"ai_test_connection", {empty, true}},
      {"cmd_get_app_info", {empty}},
      {"list_goals", {empty}},
      {"read_goal", {{{"name", "G"}}}},
      {"get_graph", {empty}},
      {"get_graph_insights", {empty}},
      {"read_record", {{{"filename", filename}}}},
      {"list_records_by_date", {{{"date", today}}}},
      {"list_records_by_month", {{{"year", std::stoi(year)}, {"month", std::stoi(month)}}}},
      {"list_year_month_day_tree", {empty}},
      {"read_draft", {empty}},
      {"get_metrics", {empty}},
      {"read_agent_config", {{{"path", root()}}}},
      {"read_global_agent_config", {empty}},
      {"write_global_agent_config", {{{"patch", agent_patch}}}},
      {"read_ai_behavior", {{{"path", root()}}}},
      {"read_global_ai_behavior", {empty}},
      {"write_global_ai_behavior", {{{"patch", behavior_patch}}}},
      {"get_daily_stat", {{{"date", today}}}},
      {"get_weekly_stat", {{{"referenceDate", today}}}},
      {"get_month_weekly_recaps", {{{"year", year}, {"month", month}}}},
      {"get_monthly_stat", {{{"year", year}, {"month", month}}}},
      {"get_yearly_stat", {{{"year", year}}}},
      {"read_report_cache", {{{"kind", "monthly"}, {"period", today.substr(0, 7)}}}},
      {"read_weekly_insight", {{{"period", year + "-w01"}}}},
      {"read_monthly_insight", {{{"period", today.substr(0, 7)}}}},
      {"read_yearly_insight", {{{"period", year}}}},
      {"read_yearly_summary", {{{"year", year}}}},
      {"list_monthly_summaries", {empty}},
      {"list_todos", {empty}},
      {"get_topic_board", {empty}},
      {"get_goal_board", {empty}},
      {"check_for_app_update", {empty}},
      {"read_recent_workspaces", {empty}},
      {"update_recent_workspace", {{{"path", root()}, {"name", "ws"}}}},
      {"remove_recent_workspace", {{{"path", root()}}}},
      {"clear_recent_workspaces", {empty}},
      {"push_debug_state", {{{"payload", "{}"}}}},
      {"push_debug_log", {{{"entry", {{"level", "info"}, {"message", "m"}}}}}},
      {"set_app_ready", {{{"ready", true}}}},
      {"get_pending_commands", {empty}},
      {"read_debug_server_config", {empty}},
      {"write_debug_server_config", {{{"enable", false}, {"port", 9881}}}},
  };
  for (const auto& command : shell::command_table()) {
    if (command.writes == commands::Writes::Workspace) continue;
    const auto found = calls.find(command.name);
    if (found == calls.end()) {
      ADD_FAILURE() << command.name << " is marked as not writing the workspace, but this test has no arguments for it";
      continue;
    }
    Json args = found->second.args;
    if (!args.contains("path")) args["root"] = root();
    if (found->second.ai) provider_.push_text(llm::Provider::DeepSeek, "[]");
    const auto before = snapshot(ws_.path());
    const auto home_before = home_files(home_.home());
    (void)call(command.name, args);  // answered or refused: either way nothing may change
    const auto changed = changes(before, snapshot(ws_.path()), found->second.ai);
    EXPECT_TRUE(changed.empty()) << command.name << " is marked as not writing the workspace, but " << changed.front();
    if (command.writes == commands::Writes::No) {
      const auto home_changed = changes(home_before, home_files(home_.home()), false);
      EXPECT_TRUE(home_changed.empty()) << command.name << " is marked as writing nothing, but " << home_changed.front()
                                        << " (in the home folder)";
    }
  }
}

}  // namespace
}  // namespace tesselog::testing
