// A workspace's root whose path changes while a command runs: the link on the way
// to it retargeted, or the folder itself exchanged with another workspace. A command
// keeps the folder it opened until it ends, takes its write lock again without
// waiting on itself, names refused places as seen from that folder, and never
// writes into the folder another command opened at the same path.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "journal/record.h"
#include "llm/reply.h"
#include "shell_core/command_table.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "usecases/ai_connection.h"
#include "usecases/organize.h"
#include "usecases/records.h"
#include "usecases/reports.h"
#include "usecases/workspace.h"
#include "usecases/workspace_meta.h"
#include "util/clock.h"

// A named namespace: the integration tests compile as one unit.
namespace tesselog::testing::root_swaps {

using json::Json;
using namespace std::chrono_literals;

// Exchanges two folders in one step.
void exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
}

// Points the link `at` to `target`, in one step.
void retarget(const fs::path& at, const fs::path& target) {
  const fs::path fresh = at.string() + ".next";
  std::error_code ec;
  fs::remove(fresh, ec);
  fs::create_directory_symlink(target, fresh);
  fs::rename(fresh, at);
}

journal::Record record(const std::string& title) {
  journal::Record r;
  r.date = "2024-05-01";
  r.time = "09:30";
  r.title = title;
  r.content = "正文";
  return r;
}

// The names of the files below `dir` (none when it is not there).
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.insert(e.path().lexically_relative(dir).string());
  }
  return out;
}

// The write lock taken again in the same command (a follow-up step locks for
// itself) after the link on the way to the root was retargeted: the take finds the
// lock the command holds, and the save lands in the folder the command opened.
TEST(RootSwaps, ANestedLockTakeAfterTheRootsLinkWasRetargetedFindsTheHeldLock) {
  TempHome home;
  TempDir base;
  fs::create_directories(base.path() / "A" / "ws");
  fs::create_directories(base.path() / "C" / "ws");
  fs::create_directory_symlink(base.path() / "A", base.path() / "L");
  const fs::path root = base.path() / "L" / "ws";
  std::string saved;
  must_finish_within(120s, "a save whose root's link was retargeted while it held the lock", [&] {
    auto ws = usecases::open_workspace(root.string(), storage::real_disk());
    ASSERT_TRUE(ws) << ws.error();
    auto outer = tesselog::testing::lock_at(root);
    retarget(base.path() / "L", base.path() / "C");
    auto done = usecases::save_record(*ws, record("标记"));
    ASSERT_TRUE(done) << done.error();
    saved = done->filename;
  });
  EXPECT_TRUE(fs::is_regular_file(base.path() / "A" / "ws" / "2024" / "05" / saved)) << saved;
  EXPECT_EQ(files_below(base.path() / "C" / "ws"), std::set<std::string>{});
  // The next command opens the path afresh, and takes its write.
  auto next = call("add_todo", {{"root", root.string()}, {"title", "下一个"}});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(fs::is_regular_file(base.path() / "C" / "ws" / ".system" / "todos.json"));
}

// Another command opens the path while the folders are exchanged, then they are
// exchanged back: the first command still writes into the folder it opened, which
// is at its path again, and nothing into the other workspace.
TEST(RootSwaps, ACommandKeepsItsFolderWhenAnotherOpensThePathMeanwhile) {
  TempHome home;
  TempDir base;
  const fs::path a = base.path() / "A", b = base.path() / "B";
  fs::create_directories(a);
  fs::create_directories(b);
  auto ws = usecases::open_workspace(a.string(), storage::real_disk());
  ASSERT_TRUE(ws) << ws.error();
  exchange(a, b);
  auto other = call("list_todos", {{"root", a.string()}});
  ASSERT_TRUE(other) << other.error();
  exchange(a, b);
  llm::ReportInsight insight;
  insight.pattern = "A 的记录";
  auto stored = usecases::store_report(*ws, "monthly", "2024-05", "{}", insight);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(fs::is_regular_file(a / "summary" / "monthly" / "2024-05.md"));
  EXPECT_EQ(files_below(b), std::set<std::string>{});
}

// A step a command runs on a thread of its own (where the workspace is not in scope
// until the step takes it) after the root folder was exchanged with another
// workspace: what the step writes lands in the folder the command opened, and
// nothing in the other workspace, now at the root's path. A step that would make a
// missing configuration and has no opened workspace at hand makes none rather than
// opening the path.
TEST(RootSwaps, AStepOnAThreadOfTheCommandsOwnWritesIntoTheFolderOpened) {
  struct Case {
    const char* name;
    std::function<void(const usecases::Workspace&)> step;
    std::set<std::string> written;  // the files the folder opened holds afterwards
  };
  const std::vector<Case> cases{
      {"the organiser's counters",
       [](const usecases::Workspace& ws) { EXPECT_TRUE(usecases::count_organize_reply(ws, true)); },
       {".system/metrics.json"}},
      {"the meta data, which makes the configuration and the graph",
       [](const usecases::Workspace& ws) {
         auto meta = usecases::read_workspace_meta(ws);
         EXPECT_TRUE(meta) << meta.error();
       },
       {".system/config.toml", ".system/graph.json"}},
      {"the connection check, which reads the configuration",
       [](const usecases::Workspace& ws) { EXPECT_FALSE(usecases::test_ai_connection(ws).ok); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    FakeEnv env;
    TempDir base;
    const fs::path a = base.path() / "A", b = base.path() / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    auto ws = usecases::open_workspace(a.string(), storage::real_disk());
    ASSERT_TRUE(ws) << ws.error();
    exchange(a, b);
    std::thread([&] { c.step(*ws); }).join();
    exchange(a, b);
    std::set<std::string> written;
    for (const auto& f : files_below(a)) {
      if (f != ".system/write.lock") written.insert(f);
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(files_below(b), std::set<std::string>{});
  }
}

// A place refused because it leads out of the workspace is named with where it
// leads as seen from the folder the command opened, not from where the root's path
// leads by the time the refusal is written.
TEST(RootSwaps, ARefusalNamesWhereThePlaceLeadsFromTheFolderOpened) {
  TempHome home;
  TempDir base, outside;
  fs::create_directories(base.path() / "A" / "ws");
  fs::create_directory_symlink(outside.path(), base.path() / "A" / "ws" / "summary");
  fs::create_directories(base.path() / "C" / "ws" / "summary" / "monthly");
  fs::create_directory_symlink(base.path() / "A", base.path() / "L");
  auto ws = usecases::open_workspace((base.path() / "L" / "ws").string(), storage::real_disk());
  ASSERT_TRUE(ws) << ws.error();
  retarget(base.path() / "L", base.path() / "C");
  auto stored = usecases::store_report(*ws, "monthly", "2024-05", "{}", llm::ReportInsight{});
  ASSERT_FALSE(stored);
  const std::string leads_to = (fs::canonical(outside.path()) / "monthly").string();
  EXPECT_NE(stored.error().message.find("拒绝写入工作区之外: summary/monthly 指向 " + leads_to), std::string::npos)
      << stored.error();
  EXPECT_EQ(files_below(outside.path()), std::set<std::string>{});
  EXPECT_EQ(files_below(base.path() / "C" / "ws"), std::set<std::string>{});
}

// One process, the command table as the desktop program runs it: a report run of
// workspace A waits for the model's answer; meanwhile A and B are exchanged, a save
// for A's path runs (opening what is there then: B's folder), and they are exchanged
// back. The report, made from A's records, lands in A's folder; nothing of A's in B.
TEST(RootSwaps, AReportInFlightLandsInItsOwnFolderThoughAnotherCommandOpenedThePath) {
  TempHome home;
  FakeEnv env;
  FakeProvider provider;
  TempDir base;
  const fs::path a = base.path() / "A", b = base.path() / "B";
  for (const auto& [dir, mark] : {std::pair{a, std::string("甲")}, std::pair{b, std::string("乙")}}) {
    fs::create_directories(dir);
    write_ai_config(dir, {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + provider.url() + "\""});
    write_file(dir / "2024" / "05" / ("2024-05-02-" + mark + ".md"), "# " + mark + "的记录\n\n正文\n");
  }
  const auto files_of_b = files_below(b);
  const Json insight = {{"pattern", "甲的月报"}, {"suggestion", "继续"}, {"efficiencyNote", ""}, {"sections", Json::array()}};
  provider.push_text(llm::Provider::DeepSeek, insight.dump());
  std::string saved_in_flight;
  // While the report's request waits for its answer.
  provider.on_request([&](std::size_t n) {
    if (n != 1) return;
    exchange(a, b);
    const Json r = {{"date", "2024-05-03"}, {"time", "10:00"}, {"title", "途中"}, {"content", "c"},
                    {"ratings", {0, 0, 0, 0, 0}}, {"goal", ""}, {"topics", Json::array()}, {"filename", ""}};
    auto saved = call("save_record", {{"root", a.string()}, {"record", r}});
    EXPECT_TRUE(saved) << saved.error();
    if (saved) saved_in_flight = (*saved)["filename"];
    exchange(a, b);
  });
  auto report = call("ai_generate_report", {{"root", a.string()}, {"kind", "monthly"}, {"period", "2024-05"}});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(provider.requests().size(), 1u);
  // The report from A's records, in A's folder.
  const std::string written = read_file(a / "summary" / "monthly" / "2024-05.md");
  EXPECT_NE(written.find("甲的月报"), std::string::npos) << written;
  EXPECT_EQ(provider.requests()[0].body.find("乙"), std::string::npos);
  // B got only the save made while its folder was at A's path.
  auto b_now = files_below(b);
  EXPECT_FALSE(b_now.contains("summary/monthly/2024-05.md"));
  EXPECT_TRUE(b_now.contains("2024/05/" + saved_in_flight)) << saved_in_flight;
  for (const auto& f : files_of_b) EXPECT_TRUE(b_now.contains(f)) << f;
}

// Swaps a root again and again until stopped, in one atomic step each time.
class Swapping {
 public:
  explicit Swapping(std::function<void()> swap) : swap_(std::move(swap)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        swap_();
        swaps_.fetch_add(1);
      }
    });
  }
  ~Swapping() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  std::function<void()> swap_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

// Arguments for every command of the table that writes a workspace.
std::map<std::string, Json> writing_args(int round) {
  const std::string n = std::to_string(round);
  const Json record = {{"date", "2024-05-01"}, {"time", "10:00"}, {"title", "轮" + n}, {"content", "c"},
                       {"ratings", {0, 0, 0, 0, 0}}, {"goal", "G"}, {"topics", {"T"}}, {"filename", ""}};
  const Json agent = {{"useGlobal", false}, {"model", "deepseek-chat"}};
  const Json ai = {{"useGlobal", false}, {"temperatureOrganize", 0.2}, {"temperatureReport", 0.5}, {"maxTokens", 100},
                   {"requestTimeoutSecs", 60}, {"reportTone", "concise"}, {"enableOrganize", false},
                   {"enableReportAi", false}, {"enableRecommend", false}};
  return {
      {"open_workspace", {}},
      {"read_workspace_meta", {}},
      {"read_agent_config", {}},
      {"write_agent_config", {{"patch", agent}}},
      {"read_ai_behavior", {}},
      {"write_ai_behavior", {{"patch", ai}}},
      {"add_todo", {{"title", "待办" + n}}},
      {"update_todo", {{"id", "none"}, {"patch", {{"title", "改"}}}}},
      {"toggle_todo", {{"id", "none"}}},
      {"clear_completed_todos", {}},
      {"remove_todo", {{"id", "none"}}},
      {"save_record", {{"record", record}}},
      {"write_draft", {{"content", "草稿" + n}}},
      {"delete_record", {{"filename", "2024-05-01-none.md"}}},
      {"clear_draft", {}},
      {"create_goal", {{"name", "G"}}},
      {"delete_goal", {{"name", "无"}}},
      {"rename_goal", {{"oldName", "无"}, {"newName", "无二"}}},
      {"update_goal_progress", {{"name", "G"}, {"progress", round % 100}}},
      {"clear_report_cache", {{"kind", "monthly"}, {"period", "2024-05"}}},
      {"ai_generate_report", {{"kind", "monthly"}, {"period", "2024-05"}}},
      {"save_yearly_insight", {{"year", "2024"}, {"body", "- **本期工作**：" + n + "\n"}}},
      {"ai_organize", {{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}},
      {"extract_text_to_graph", {{"text", "x"}}},
      {"get_graph", {}},
      {"move_node", {{"nodeId", "none"}, {"x", 1}, {"y", 2}}},
      {"undo_graph", {}},
      {"redo_graph", {}},
      {"update_edge",
       {{"edge", {{"id", "e1"}, {"from", "none"}, {"to", "none"}, {"weight", 0.5}, {"source", "user"}, {"confirmed", true}}}}},
      {"delete_edge", {{"edgeId", "e1"}}},
      {"create_topic", {{"name", "题" + n}}},
      {"rename_topic", {{"oldName", "无"}, {"newName", "无二"}}},
      {"delete_topic", {{"id", "none"}}},
      {"delete_empty_topics", {{"ids", Json::array()}}},
      {"link_records_to_topic", {{"topicName", "T"}, {"filenames", Json::array()}}},
      {"link_topic_to_goal", {{"topicId", "none"}, {"goalName", "G"}}},
      {"unlink_topic_from_goal", {{"topicId", "none"}}},
      {"merge_extraction", {{"found", {{"topics", Json::array()}, {"goals", Json::array()}, {"edges", Json::array()}}}}},
  };
}

// The record titles a folder holds in its month folder, and those its goal file
// lists: a save whose record and follow-ups went to two folders shows as a title in
// one list only.
std::pair<std::set<std::string>, std::set<std::string>> titles_of(const fs::path& dir) {
  std::set<std::string> records, in_goal;
  for (const auto& name : files_below(dir / "2024" / "05")) {
    const auto at = name.find("轮");
    if (at != std::string::npos && name.ends_with(".md")) records.insert(name.substr(at, name.size() - 3 - at));
  }
  const std::string goal = fs::exists(dir / ".system" / "goals" / "G.md") ? read_file(dir / ".system" / "goals" / "G.md") : "";
  for (std::size_t at = goal.find("轮"); at != std::string::npos; at = goal.find("轮", at + 1)) {
    std::size_t end = at + std::string("轮").size();
    while (end < goal.size() && goal[end] >= '0' && goal[end] <= '9') ++end;
    in_goal.insert(goal.substr(at, end - at));
  }
  return {records, in_goal};
}

// Every command of the table that writes a workspace runs, 40 rounds, while the link
// on the way to its root is retargeted between two workspaces, and while the root
// folder is exchanged with another workspace: each returns (the guard is for a
// hang, not a speed), each save's record and goal line are in one folder, and once
// the swapping stops the workspace takes the next write.
TEST(RootSwaps, EveryWritingCommandReturnsWhileTheRootIsSwapped) {
  constexpr int kRounds = 40;
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "the root's link retargeted" : "the root folder exchanged");
    TempHome home;
    TempDir base;
    const fs::path one = link ? base.path() / "A" / "ws" : base.path() / "A";
    const fs::path two = link ? base.path() / "C" / "ws" : base.path() / "B";
    for (const auto& dir : {one, two}) {
      fs::create_directories(dir);
      ASSERT_TRUE(call("create_goal", {{"root", dir.string()}, {"name", "G"}}));
    }
    if (link) fs::create_directory_symlink(base.path() / "A", base.path() / "L");
    const fs::path root = link ? base.path() / "L" / "ws" : one;
    std::set<std::string> missing;
    long swaps = 0;
    {
      Swapping swapping([&, flip = false]() mutable {
        if (link) {
          retarget(base.path() / "L", flip ? base.path() / "A" : base.path() / "C");
        } else {
          ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, two.c_str(), RENAME_EXCHANGE);
        }
        flip = !flip;
      });
      for (int round = 0; round < kRounds; ++round) {
        const auto args = writing_args(round);
        must_finish_within(300s, "round " + std::to_string(round) + " of the writing commands", [&] {
          for (const auto& command : shell::command_table()) {
            if (command.writes != commands::Writes::Workspace) continue;
            const auto given = args.find(command.name);
            if (given == args.end()) {
              missing.insert(command.name);
              continue;
            }
            Json a = given->second.is_null() ? Json::object() : given->second;
            const bool takes_path = command.keys.size() > 0 && command.keys.front() == "path";
            a[takes_path ? "path" : "root"] = root.string();
            (void)call(command.name, a);
          }
        });
      }
      swapping.stop();
      swaps = swapping.swaps();
    }
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(missing, std::set<std::string>{}) << "writing commands with no arguments here";
    std::size_t saved = 0;
    for (const auto& dir : {one, two}) {
      const auto [records, in_goal] = titles_of(dir);
      EXPECT_EQ(records, in_goal) << dir << ": a save's record and its goal line are in two folders";
      saved += records.size();
    }
    EXPECT_GT(saved, 0u);
    auto next = call("save_record", {{"root", root.string()}, {"record", writing_args(kRounds)["save_record"]["record"]}});
    ASSERT_TRUE(next) << next.error();
    auto read = call("read_record", {{"root", root.string()}, {"filename", (*next)["filename"]}});
    EXPECT_TRUE(read) << read.error();
  }
}

}  // namespace tesselog::testing::root_swaps
