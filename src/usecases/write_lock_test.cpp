// Every use case that changes a workspace holds its write lock: while another
// holder has it, the use case waits and no file of the workspace changes; once the
// holder lets go, it runs to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "graph/goal_nodes.h"
#include "graph/model.h"
#include "storage/lock.h"
#include "support/test_support.h"
#include "usecases/catchup.h"
#include "usecases/extraction.h"
#include "usecases/goals.h"
#include "usecases/graph_edits.h"
#include "usecases/organize.h"
#include "usecases/records.h"
#include "usecases/reports.h"
#include "usecases/settings.h"
#include "usecases/todos.h"
#include "usecases/topics.h"
#include "usecases/workspace_meta.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;

// Every file of the workspace but the lock's own, with its bytes.
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == "write.lock") continue;
    out[fs::relative(e.path(), root).string()] = testing::read_file(e.path());
  }
  return out;
}

// "" when the use case answered, else its error.
template <class R>
std::string outcome(const R& r) {
  return r ? std::string() : r.error().message;
}

std::atomic<int> waits{0};

TEST(UseCaseWriteLock, EachWaitsForAnotherHolder) {
  testing::TempHome home;
  testing::TempDir dir;
  const Workspace ws = *open_workspace(dir.path().string());
  ASSERT_TRUE(create_goal(ws, "G"));
  journal::Record r;
  r.date = "2024-05-01";
  r.time = "09:30";
  r.title = "周报";
  r.goal = "G";
  const std::string filename = save_record(ws, r)->filename;
  const std::string topic = graph::topic_node_id(graph::normalize_topic_name("T2"));
  const std::string spare = graph::topic_node_id(graph::normalize_topic_name("U"));
  const graph::Edge edge{"e1", topic, graph::goal_node_id("G"), 1.0f, graph::EdgeSource::User, true};
  std::string todo;
  const llm::ReportInsight insight{"p", "s", "", {}};
  ExtractionAdditions found;
  found.topic_names = {"抽"};

  struct Case {
    const char* name;
    std::function<std::string()> run;
  } cases[] = {
      {"create_goal", [&] { return outcome(create_goal(ws, "H")); }},
      {"update_goal_progress", [&] { return outcome(update_goal_progress(ws, "H", 50)); }},
      {"rename_goal", [&] { return outcome(rename_goal(ws, "H", "H2")); }},
      {"delete_goal", [&] { return outcome(delete_goal(ws, "H2")); }},
      {"create_topic", [&] { return outcome(create_topic(ws, "T")); }},
      {"rename_topic", [&] { return outcome(rename_topic(ws, "T", "T2")); }},
      {"link_records_to_topic", [&] { return outcome(link_records_to_topic(ws, "T2", {filename})); }},
      {"link_topic_to_goal", [&] { return outcome(link_topic_to_goal(ws, topic, "G")); }},
      {"unlink_topic_from_goal", [&] { return outcome(unlink_topic_from_goal(ws, topic)); }},
      {"create_topic U", [&] { return outcome(create_topic(ws, "U")); }},
      {"delete_topic", [&] { return outcome(delete_topic(ws, spare)); }},
      {"create_topic U again", [&] { return outcome(create_topic(ws, "U")); }},
      {"delete_empty_topics", [&] { return outcome(delete_empty_topics(ws, {spare})); }},
      {"move_node", [&] { return outcome(move_node(ws, topic, 10, 20)); }},
      {"update_edge", [&] { return outcome(update_edge(ws, edge)); }},
      {"delete_edge", [&] { return outcome(delete_edge(ws, "e1")); }},
      {"undo_graph", [&] { return outcome(undo_graph(ws)); }},
      {"redo_graph", [&] { return outcome(redo_graph(ws)); }},
      {"add_todo", [&] {
         auto list = add_todo(ws, "买菜", std::nullopt);
         if (list && !list->empty()) todo = list->back().id;
         return outcome(list);
       }},
      {"update_todo", [&] { return outcome(update_todo(ws, todo, {.title = "买水果"})); }},
      {"toggle_todo", [&] { return outcome(toggle_todo(ws, todo)); }},
      {"clear_completed_todos", [&] { return outcome(clear_completed_todos(ws)); }},
      {"remove_todo", [&] { return outcome(remove_todo(ws, todo)); }},
      {"save_yearly_report", [&] { return outcome(save_yearly_report(ws, "2024", "- **本期工作**：总述\n")); }},
      {"clear_report_cache", [&] { return outcome(clear_report_cache(ws, "yearly", "2024")); }},
      {"store_report", [&] { return outcome(store_report(ws, "daily", "2024-05-01", "{}", insight)); }},
      {"store_regenerated_report",
       [&] { return outcome(store_regenerated_report(ws, "monthly", "2024-05", "{}", insight)); }},
      {"merge_extraction", [&] { return outcome(merge_extraction(ws, found)); }},
      {"count_organize_reply", [&] { return outcome(count_organize_reply(ws, true)); }},
      {"store_agent_config", [&] { return outcome(store_agent_config(ws.root.string(), {.model = "m"})); }},
      {"store_ai_behavior", [&] { return outcome(store_ai_behavior(ws.root.string(), {})); }},
      {"write_draft", [&] { return outcome(write_draft(ws, "稿")); }},
      {"clear_draft", [&] { return outcome(clear_draft(ws)); }},
      {"save_record", [&] { return outcome(save_record(ws, r)); }},
      {"catch_up", [&] {
         // Its last step, the self-check, finds the goal lines that saving records
         // added (this workspace was not built from documents): the run got to the end.
         auto done = catch_up({.root = ws.root.string()});
         return done || done.error().assertion ? std::string() : done.error().message;
       }},
      {"delete_record", [&] { return outcome(delete_record(ws, filename)); }},
      {"read_workspace_meta", [&] { return outcome(read_workspace_meta(ws)); }},
  };
  storage::set_lock_wait_observer_for_testing([] { ++waits; });
  for (auto& c : cases) {
    waits = 0;
    std::string error = "never ran";
    std::thread worker;
    {
      auto guard = lock(ws);
      const auto before = files_of(ws.root);
      worker = std::thread([&] { error = c.run(); });
      // No ASSERT here: the worker must be joined whatever happens.
      EXPECT_TRUE(testing::wait_until([] { return waits.load() > 0; })) << c.name << " never waited";
      EXPECT_EQ(files_of(ws.root), before) << c.name << " changed files while another held the lock";
    }
    worker.join();
    EXPECT_EQ(error, "") << c.name;
  }
  storage::set_lock_wait_observer_for_testing(nullptr);
}

}  // namespace
}  // namespace tesselog::usecases
