// A workspace that was planted: links in it lead to another workspace, and the
// lock file is no regular file. Every command of the table that works in a
// workspace runs on it; none may write into the other workspace, and none may
// read its records, settings or summaries (in its answer or in what it sends to
// the model), while links that stay inside keep working.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "commands/table.h"
#include "shell_core/command_table.h"
#include "storage/beneath.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using json::Json;

// Written into every file of the other workspace: must never come back.
constexpr std::string_view kSecret = "机密";

// Every entry below `dir` (links not followed), with a regular file's content.
std::map<std::string, std::string> entries_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[rel] = read_file(e.path());
    } else {
      out[rel] = "(folder)";
    }
  }
  return out;
}

// The commands that never work in a workspace (global settings, the recent list,
// the debug bridge, the application itself).
const std::set<std::string> kNoWorkspace = {
    "cmd_get_app_info",         "check_for_app_update",      "read_recent_workspaces", "update_recent_workspace",
    "remove_recent_workspace",  "clear_recent_workspaces",   "read_global_agent_config",
    "write_global_agent_config", "read_global_ai_behavior",  "write_global_ai_behavior", "push_debug_state",
    "push_debug_log",           "set_app_ready",             "get_pending_commands",   "read_debug_server_config",
    "write_debug_server_config",
};

// The workspace commands that name it "path" (the others "root").
const std::set<std::string> kTakesPath = {"open_workspace",  "read_workspace_meta", "read_agent_config",
                                          "write_agent_config", "read_ai_behavior", "write_ai_behavior"};

struct Fixture {
  std::string record;  // a record file of the workspace
  std::string todo;    // a todo id
  std::string topic;   // a topic node id
  std::string topic_name;
};

// Fills a workspace through the commands: a goal with progress (a snapshot), a
// record with a topic, a todo, a draft, a topic, a yearly summary, the AI settings.
Fixture populate(const fs::path& root, const std::string& mark, const std::string& provider_url) {
  const std::string today = clock::today();
  const auto must = [&](const std::string& name, Json args) {
    args["root"] = root.string();
    auto r = call(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? std::string() : r.error().message);
    return r ? *r : Json();
  };
  write_ai_config(root, {"model = \"deepseek-chat\"", "api_key = \"" + mark + "-key\"", "api_base = \"" + provider_url + "\""});
  must("create_goal", {{"name", mark + "目标"}});
  must("update_goal_progress", {{"name", mark + "目标"}, {"progress", 30}});
  Fixture f;
  f.topic_name = mark + "主题";
  const Json record = {{"date", today},        {"time", "09:00"},
                       {"title", mark + "记录"}, {"content", mark + "的内容"},
                       {"ratings", {1, 0, 2, 0, 0}}, {"goal", mark + "目标"},
                       {"topics", {f.topic_name}},  {"filename", ""}};
  f.record = must("save_record", {{"record", record}})["filename"];
  f.todo = must("add_todo", {{"title", mark + "待办"}})[0]["id"];
  must("write_draft", {{"content", mark + "草稿"}});
  const Json graph = must("create_topic", {{"name", mark + "空题"}});
  for (const auto& n : graph["nodes"]) {
    if (n["type"] == "topic" && n["name"] == f.topic_name) f.topic = n["id"];
  }
  must("save_yearly_insight", {{"year", today.substr(0, 4)}, {"body", "- **本期工作**：" + mark + "\n"}});
  write_file(root / "summary" / "monthly" / (today.substr(0, 7) + ".md"), "# " + mark + "\n\n- **本期工作**：" + mark + "\n");
  return f;
}

// Arguments that reach each workspace command's reads and writes.
std::map<std::string, Json> command_args(const Fixture& f, const std::string& read_name) {
  const std::string today = clock::today();
  const int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
  const Json agent = {{"useGlobal", false}, {"model", "deepseek-chat"}};
  const Json ai = {{"useGlobal", false}, {"temperatureOrganize", 0.2}, {"temperatureReport", 0.5}, {"maxTokens", 100},
                   {"requestTimeoutSecs", 60}, {"reportTone", "concise"}, {"enableOrganize", true},
                   {"enableReportAi", true}, {"enableRecommend", true}};
  return {
      {"open_workspace", {}},
      {"read_workspace_meta", {}},
      {"read_agent_config", {}},
      {"write_agent_config", {{"patch", agent}}},
      {"read_ai_behavior", {}},
      {"write_ai_behavior", {{"patch", ai}}},
      {"list_todos", {}},
      {"add_todo", {{"title", "新待办"}}},
      {"update_todo", {{"id", f.todo}, {"patch", {{"title", "改"}}}}},
      {"toggle_todo", {{"id", f.todo}}},
      {"clear_completed_todos", {}},
      {"remove_todo", {{"id", f.todo}}},
      {"get_metrics", {}},
      {"save_record",
       {{"record", {{"date", today}, {"time", "10:00"}, {"title", "新记录"}, {"content", "c"}, {"ratings", {0, 0, 0, 0, 0}},
                    {"goal", ""}, {"topics", Json::array()}, {"filename", ""}}}}},
      {"read_record", {{"filename", read_name}}},
      {"list_records_by_date", {{"date", today}}},
      {"list_records_by_month", {{"year", year}, {"month", month}}},
      {"list_year_month_day_tree", {}},
      {"read_draft", {}},
      {"write_draft", {{"content", "d"}}},
      {"delete_record", {{"filename", f.record}}},
      {"clear_draft", {}},
      {"list_goals", {}},
      {"read_goal", {{"name", "本区目标"}}},
      {"create_goal", {{"name", "新目标"}}},
      {"delete_goal", {{"name", "新目标"}}},
      {"rename_goal", {{"oldName", "本区目标"}, {"newName", "改名目标"}}},
      {"update_goal_progress", {{"name", "改名目标"}, {"progress", 60}}},
      {"get_daily_stat", {{"date", today}}},
      {"get_weekly_stat", {{"referenceDate", today}}},
      {"get_month_weekly_recaps", {{"year", year}, {"month", month}}},
      {"get_monthly_stat", {{"year", year}, {"month", month}}},
      {"get_yearly_stat", {{"year", year}}},
      {"read_report_cache", {{"kind", "monthly"}, {"period", today.substr(0, 7)}}},
      {"clear_report_cache", {{"kind", "monthly"}, {"period", today.substr(0, 7)}}},
      {"read_weekly_insight", {{"period", "2024-w01"}}},
      {"read_monthly_insight", {{"period", today.substr(0, 7)}}},
      {"read_yearly_insight", {{"period", today.substr(0, 4)}}},
      {"read_yearly_summary", {{"year", today.substr(0, 4)}}},
      {"list_monthly_summaries", {}},
      {"ai_test_connection", {}},
      {"ai_generate_report", {{"kind", "monthly"}, {"period", today.substr(0, 7)}}},
      {"save_yearly_insight", {{"year", today.substr(0, 4)}, {"body", "- **本期工作**：新\n"}}},
      {"ai_organize", {{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}},
      {"ai_recommend_topics", {}},
      {"ai_extract_key_topics", {}},
      {"ai_suggest_topic_records", {{"topicNodeId", f.topic}}},
      {"ai_suggest_topic_name", {{"topicNodeId", f.topic}}},
      {"ai_suggest_goals", {}},
      {"ai_classify_uncategorized", {}},
      {"ai_classify_topics_to_goals", {}},
      {"extract_text_to_graph", {{"text", "x"}}},
      {"get_graph", {}},
      {"move_node", {{"nodeId", f.topic}, {"x", 1}, {"y", 2}}},
      {"undo_graph", {}},
      {"redo_graph", {}},
      {"update_edge",
       {{"edge", {{"id", "e1"}, {"from", f.topic}, {"to", f.topic}, {"weight", 0.5}, {"source", "user"}, {"confirmed", true}}}}},
      {"delete_edge", {{"edgeId", "e1"}}},
      {"get_graph_insights", {}},
      {"get_topic_board", {}},
      {"get_goal_board", {}},
      {"create_topic", {{"name", "新题"}}},
      {"rename_topic", {{"oldName", "新题"}, {"newName", "改题"}}},
      {"link_records_to_topic", {{"topicName", "改题"}, {"filenames", {f.record}}}},
      {"link_topic_to_goal", {{"topicNodeId", f.topic}, {"goalName", "改名目标"}}},
      {"unlink_topic_from_goal", {{"topicNodeId", f.topic}}},
      {"delete_empty_topics", {{"topicNodeIds", Json::array()}}},
      {"delete_topic", {{"topicNodeId", f.topic}}},
  };
}

// What a planted workspace looks like: `plant` turns the populated workspace `ws`
// into it, with `other` another populated workspace.
struct Layout {
  std::string name;
  std::function<void(const fs::path& ws, const fs::path& other, const Fixture& theirs)> plant;
  bool lock_form = false;  // only the lock file is odd: every command works as usual
};

std::string month_rel() {
  const std::string today = clock::today();
  return today.substr(0, 4) + "/" + today.substr(5, 2);
}

void link_out(const fs::path& ws, const fs::path& other, const std::string& rel) {
  fs::remove_all(ws / rel);
  fs::create_directories((ws / rel).parent_path());
  fs::create_directory_symlink(other / rel, ws / rel);
}

std::vector<Layout> layouts() {
  std::vector<Layout> out;
  for (const std::string rel : {".system", ".system/goals", ".system/topics", ".system/stats", "summary"}) {
    out.push_back({rel + " links out", [rel](const fs::path& ws, const fs::path& other, const Fixture&) {
                     link_out(ws, other, rel);
                   }});
  }
  out.push_back({"the month folder links out", [](const fs::path& ws, const fs::path& other, const Fixture&) {
                   link_out(ws, other, month_rel());
                 }});
  out.push_back({"the year folder links out", [](const fs::path& ws, const fs::path& other, const Fixture&) {
                   link_out(ws, other, month_rel().substr(0, 4));
                 }});
  out.push_back({"a record file links out", [](const fs::path& ws, const fs::path& other, const Fixture& theirs) {
                   fs::create_symlink(other / month_rel() / theirs.record,
                                      ws / month_rel() / (clock::today() + "-链入.md"));
                 }});
  // A map large enough to be searched in place rather than read whole, naming every
  // record of ours with the other workspace's topics.
  out.push_back({"record_topics.json links out", [](const fs::path& ws, const fs::path& other, const Fixture&) {
                   std::string map = "{";
                   for (int i = 1000; i < 4000; ++i) map += "\n  \"1999-01-01-" + std::to_string(i) + ".md\": [\"x\"],";
                   std::vector<std::string> ours;
                   for (const auto& e : fs::directory_iterator(ws / month_rel())) ours.push_back(e.path().filename());
                   std::sort(ours.begin(), ours.end());
                   for (const auto& name : ours) map += "\n  \"" + name + "\": [\"" + std::string(kSecret) + "\"],";
                   map.back() = '\n';
                   map += "}";
                   write_file(other / "big_map.json", map);
                   fs::remove(storage::record_topics_path(ws));
                   fs::create_symlink(other / "big_map.json", storage::record_topics_path(ws));
                 }});
  const auto lock = [](const fs::path& ws) { return storage::write_lock_path(ws); };
  out.push_back({"the lock file is a link out",
                 [lock](const fs::path& ws, const fs::path& other, const Fixture&) {
                   write_file(other / "lock-target.txt", std::string(kSecret) + " keep");
                   fs::remove(lock(ws));
                   fs::create_symlink(other / "lock-target.txt", lock(ws));
                 },
                 true});
  out.push_back({"the lock file is a dangling link",
                 [lock](const fs::path& ws, const fs::path& other, const Fixture&) {
                   fs::remove(lock(ws));
                   fs::create_symlink(other / "made-by-the-lock", lock(ws));
                 },
                 true});
  out.push_back({"the lock file is a named pipe",
                 [lock](const fs::path& ws, const fs::path&, const Fixture&) {
                   fs::remove(lock(ws));
                   ASSERT_EQ(::mkfifo(lock(ws).c_str(), 0600), 0);
                 },
                 true});
  out.push_back({"the lock file is a folder",
                 [lock](const fs::path& ws, const fs::path&, const Fixture&) {
                   fs::remove(lock(ws));
                   write_file(lock(ws) / "inside.txt", "x");
                 },
                 true});
  return out;
}

class HostileWorkspace : public ::testing::Test {
 protected:
  // Runs every workspace command of the table in table order on `ws`; answers
  // whether each succeeded, and checks after each that `other` is untouched and
  // that no answer carries its content.
  std::map<std::string, bool> run_all(const fs::path& ws, const fs::path& other, const Fixture& ours,
                                      const std::string& read_name, const std::string& what) {
    const auto before = entries_of(other);
    const std::size_t sent_before = provider_.requests().size();
    const auto args = command_args(ours, read_name);
    std::map<std::string, bool> outcome;
    for (const auto& command : shell::command_table()) {
      if (kNoWorkspace.contains(command.name)) continue;
      const auto a = args.find(command.name);
      if (a == args.end()) {
        ADD_FAILURE() << command.name << " works in a workspace, but this test has no arguments for it";
        continue;
      }
      Json given = a->second.is_null() ? Json::object() : a->second;
      given[kTakesPath.contains(command.name) ? "path" : "root"] = ws.string();
      auto r = call(command.name, given);
      outcome[command.name] = r.has_value();
      const std::string answer = r ? r->dump() : r.error().message;
      EXPECT_EQ(answer.find(kSecret), std::string::npos) << what << ": " << command.name << " answered " << answer;
      EXPECT_EQ(entries_of(other), before) << what << ": " << command.name << " changed the other workspace";
    }
    const auto sent = provider_.requests();
    for (const auto& request : std::vector(sent.begin() + static_cast<std::ptrdiff_t>(sent_before), sent.end())) {
      EXPECT_EQ(request.body.find(kSecret), std::string::npos) << what << ": sent to the model: " << request.body;
      EXPECT_EQ(request.header("authorization").find(kSecret), std::string::npos) << what << ": the other key was sent";
    }
    return outcome;
  }

  void run_table();
  void TearDown() override { storage::use_component_walk_for_testing(false); }

  TempHome home_;
  FakeProvider provider_;
};

TEST_F(HostileWorkspace, NoCommandWritesOrReadsThroughALinkOutOrGoesOnWithoutTheLock) { run_table(); }

// The same on a kernel without `openat2`, where every place is reached by a walk
// one folder at a time from the root.
TEST_F(HostileWorkspace, NoCommandGoesOutOnTheComponentWalkEither) {
  storage::use_component_walk_for_testing(true);
  run_table();
  storage::use_component_walk_for_testing(false);
}

void HostileWorkspace::run_table() {
  // How each command fares on an ordinary workspace: a planted lock file changes nothing.
  std::map<std::string, bool> plain;
  {
    TempDir ws, other;
    const Fixture ours = populate(ws.path(), "本区", provider_.url());
    populate(other.path(), std::string(kSecret), provider_.url());
    plain = run_all(ws.path(), other.path(), ours, ours.record, "plain");
  }
  for (const auto& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    TempDir ws, other;
    const Fixture ours = populate(ws.path(), "本区", provider_.url());
    const Fixture theirs = populate(other.path(), std::string(kSecret), provider_.url());
    layout.plant(ws.path(), other.path(), theirs);
    const std::string read_name =
        layout.name.starts_with("a record file") ? clock::today() + "-链入.md" : ours.record;
    const auto outcome = run_all(ws.path(), other.path(), ours, read_name, layout.name);
    if (layout.lock_form) {
      EXPECT_EQ(outcome, plain) << "a planted lock file changed what the commands do";
      struct stat st {};
      ASSERT_EQ(::lstat(storage::write_lock_path(ws.path()).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "the lock file was not replaced by a regular file";
    }
  }
}

// Links that stay inside the workspace keep working: a month folder and `.system`
// moved elsewhere in the workspace and linked back.
TEST_F(HostileWorkspace, LinksThatStayInsideKeepWorking) {
  TempDir ws;
  const Fixture ours = populate(ws.path(), "本区", provider_.url());
  const fs::path month = ws.path() / month_rel();
  fs::rename(month, ws.path() / "kept-month");
  fs::create_directory_symlink(ws.path() / "kept-month", month);
  fs::rename(ws.path() / ".system", ws.path() / "kept-system");
  fs::create_directory_symlink("kept-system", ws.path() / ".system");  // a relative link

  const std::string root = ws.path().string();
  auto read = call("read_record", {{"root", root}, {"filename", ours.record}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["title"], "本区记录");
  auto listed = call("list_records_by_date", {{"root", root}, {"date", clock::today()}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  auto saved = call("save_record", {{"root", root},
                                     {"record", {{"date", clock::today()}, {"time", "11:00"}, {"title", "里面"},
                                                 {"content", "c"}, {"ratings", {0, 0, 0, 0, 0}}, {"goal", ""},
                                                 {"topics", Json::array()}, {"filename", ""}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_regular_file(ws.path() / "kept-month" / std::string((*saved)["filename"])));
  auto todos = call("add_todo", {{"root", root}, {"title", "里面待办"}});
  ASSERT_TRUE(todos) << todos.error();
  EXPECT_EQ(todos->size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(ws.path() / "kept-system" / "todos.json"));
}

// A write refused for a link out names the folder and where it leads, and leaves
// nothing behind there; a record file reached through one reads as unreadable.
TEST_F(HostileWorkspace, RefusalsNameTheFolderAndItsTarget) {
  TempDir ws, other;
  populate(ws.path(), "本区", provider_.url());
  const Fixture theirs = populate(other.path(), std::string(kSecret), provider_.url());
  link_out(ws.path(), other.path(), ".system");
  const auto before = entries_of(other.path());
  auto r = call("create_goal", {{"root", ws.path().string()}, {"name", "新目标"}});
  ASSERT_FALSE(r);
  const std::string real_system = fs::canonical(other.path() / ".system").string();
  EXPECT_NE(r.error().message.find("拒绝写入工作区之外: .system 指向 " + real_system), std::string::npos) << r.error();
  (void)call("open_workspace", {{"path", ws.path().string()}});
  EXPECT_EQ(entries_of(other.path()), before);

  TempDir ws2;
  populate(ws2.path(), "本区", provider_.url());
  link_out(ws2.path(), other.path(), month_rel());
  auto read = call("read_record", {{"root", ws2.path().string()}, {"filename", theirs.record}});
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("拒绝读取指向工作区之外的链接: " + month_rel() + "/" + theirs.record),
            std::string::npos)
      << read.error();
}

// Swaps a folder of the workspace with a link that leads out, over and over, in one
// atomic step each time (as a sync or archive tool may), until stopped; leaves the
// folder in its place.
class Swapper {
 public:
  Swapper(fs::path folder, const fs::path& target) : folder_(std::move(folder)) {
    link_ = folder_.parent_path() / ".swap-link";
    fs::create_directory_symlink(target, link_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
          swapped_ = !swapped_;
          swaps_.fetch_add(1);
        }
      }
      if (swapped_) ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
      fs::remove(link_);
    });
  }
  ~Swapper() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_.load(); }

 private:
  fs::path folder_, link_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  bool swapped_ = false;
  std::thread thread_;
};

// How often the saves, reads and deletes of records go round while a folder is
// swapped. ThreadSanitizer runs each command several times slower, and a round
// brings no new kind of access, so its build runs a tenth of them.
#if defined(__SANITIZE_THREAD__)
constexpr int kSwapRounds = 6;
#else
constexpr int kSwapRounds = 60;
#endif

// Which folder is swapped, and for what: a link to the other workspace's folder
// (holding files of the same names) or to an empty folder.
enum class Swapped { System, Goals, Month };
struct SwapCase {
  Swapped folder;
  bool to_other_workspace;
};

std::string swapped_rel(Swapped folder) {
  switch (folder) {
    case Swapped::System: return ".system";
    case Swapped::Goals: return ".system/goals";
    case Swapped::Month: return month_rel();
  }
  return {};
}

// A refused write names where the open that refused it was led: not what a second
// look finds (the workspace's own folder, once the link has been swapped back; the
// link itself, when its target is not there).
TEST_F(HostileWorkspace, RefusalsNameWhereTheRefusedOpenWasLed) {
  {
    SCOPED_TRACE("a link whose target is not there");
    TempDir ws, other;
    populate(ws.path(), "本区", provider_.url());
    fs::remove_all(ws.path() / ".system" / "goals");
    fs::create_directory_symlink(other.path() / "不在" / "goals", ws.path() / ".system" / "goals");
    auto r = call("create_goal", {{"root", ws.path().string()}, {"name", "新目标"}});
    ASSERT_FALSE(r);
    const std::string leads_to = (fs::canonical(other.path()) / "不在" / "goals").string();
    EXPECT_NE(r.error().message.find("拒绝写入工作区之外: .system/goals 指向 " + leads_to), std::string::npos)
        << r.error();
    EXPECT_TRUE(fs::is_empty(other.path()));
  }
  {
    SCOPED_TRACE("a folder swapped for a link to and fro");
    TempDir ws, other;
    populate(ws.path(), "本区", provider_.url());
    fs::create_directories(other.path() / "elsewhere");
    const std::string expected =
        "拒绝写入工作区之外: .system/goals 指向 " + fs::canonical(other.path() / "elsewhere").string();
    Swapper swapper(ws.path() / ".system" / "goals", other.path() / "elsewhere");
    int refused = 0;
    for (int i = 0; i < kSwapRounds * 10 && refused < 20; ++i) {
      auto r = call("create_goal", {{"root", ws.path().string()}, {"name", "交换" + std::to_string(i)}});
      if (r || r.error().message.find("拒绝写入工作区之外") == std::string::npos) continue;
      ++refused;
      EXPECT_NE(r.error().message.find(expected), std::string::npos) << r.error();
    }
    swapper.stop();
    EXPECT_TRUE(fs::is_empty(other.path() / "elsewhere"));
  }
}

class FoldersSwappedForLinks : public HostileWorkspace, public ::testing::WithParamInterface<SwapCase> {};

// While `.system`, `.system/goals` or the month folder is swapped back and forth
// with a link that leads out, every command of the table runs, and saves, deletes
// and reads of records run again and again: nothing is written, removed or read
// outside, and every save answered as done is in the workspace.
TEST_P(FoldersSwappedForLinks, MidCommandLeadNothingOutside) {
  const std::string rel = swapped_rel(GetParam().folder);
  const bool to_other_workspace = GetParam().to_other_workspace;
  const std::string what = rel + (to_other_workspace ? " swapped with the other workspace's" : " swapped with an empty folder");
  TempDir ws, other;
  const Fixture ours = populate(ws.path(), "本区", provider_.url());
  const Fixture theirs = populate(other.path(), std::string(kSecret), provider_.url());
  const fs::path target = to_other_workspace ? other.path() / rel : other.path() / "empty";
  fs::create_directories(target);
  // Decoys: files outside named as the workspace's own, which a delete must not reach.
  if (rel == month_rel()) write_file(other.path() / rel / ours.record, std::string(kSecret));
  const auto before = entries_of(other.path());
  const std::string root = ws.path().string();
  std::vector<std::string> saved;
  {
    Swapper swapper(ws.path() / rel, target);
    const auto args = command_args(ours, ours.record);
    for (const auto& command : shell::command_table()) {
      if (kNoWorkspace.contains(command.name)) continue;
      const auto a = args.find(command.name);
      if (a == args.end()) continue;
      Json given = a->second.is_null() ? Json::object() : a->second;
      given[kTakesPath.contains(command.name) ? "path" : "root"] = root;
      auto r = call(command.name, given);
      const std::string answer = r ? r->dump() : r.error().message;
      EXPECT_EQ(answer.find(kSecret), std::string::npos) << command.name << " answered " << answer;
    }
    for (int i = 0; i < kSwapRounds; ++i) {
      const Json record = {{"date", clock::today()}, {"time", "12:00"}, {"title", "交换" + std::to_string(i)},
                           {"content", "c"}, {"ratings", {0, 0, 0, 0, 0}}, {"goal", ""},
                           {"topics", Json::array()}, {"filename", ""}};
      if (auto r = call("save_record", {{"root", root}, {"record", record}})) {
        saved.push_back((*r)["filename"]);
      }
      auto read = call("read_record", {{"root", root}, {"filename", ours.record}});
      const std::string answer = read ? read->dump() : read.error().message;
      EXPECT_EQ(answer.find(kSecret), std::string::npos) << "read_record answered " << answer;
      (void)call("delete_record", {{"root", root}, {"filename", ours.record}});
      (void)call("create_goal", {{"root", root}, {"name", "交换目标" + std::to_string(i)}});
    }
    swapper.stop();
    EXPECT_GT(swapper.swaps(), 0);
  }
  EXPECT_EQ(entries_of(other.path()), before) << what << ": something was written or removed outside";
  for (const auto& name : saved) {
    EXPECT_TRUE(fs::is_regular_file(ws.path() / month_rel() / name)) << name << " was answered as saved";
  }
}

std::string swap_case_name(const ::testing::TestParamInfo<SwapCase>& info) {
  static const char* const kFolders[] = {"System", "Goals", "Month"};
  return std::string(kFolders[static_cast<int>(info.param.folder)]) +
         (info.param.to_other_workspace ? "ToTheOtherWorkspace" : "ToAnEmptyFolder");
}

void PrintTo(const SwapCase& c, std::ostream* os) {
  static const char* const kFolders[] = {".system", ".system/goals", "the month folder"};
  *os << kFolders[static_cast<int>(c.folder)] << (c.to_other_workspace ? " to the other workspace's" : " to an empty folder");
}

INSTANTIATE_TEST_SUITE_P(EachFolder, FoldersSwappedForLinks,
                         ::testing::Values(SwapCase{Swapped::System, true}, SwapCase{Swapped::System, false},
                                           SwapCase{Swapped::Goals, true}, SwapCase{Swapped::Goals, false},
                                           SwapCase{Swapped::Month, true}, SwapCase{Swapped::Month, false}),
                         swap_case_name);

}  // namespace
}  // namespace tesselog::testing
