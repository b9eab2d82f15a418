// The whole road of saving and deleting a record, through the command table.
// Date-sensitive suites: JournalCommands Invoke
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "derived/views.h"
#include "pages/writer.h"
#include "storage/faults.h"
#include "support/scoped_tz.h"
#include "storage/lock.h"
#include "support/test_support.h"
#include "usecases/follow_ups.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

// Fixes the time zone at CST-8 and the clock at an instant that is 14:30 local, so records saved
// with an empty date get a predictable date, time and file name.
class JournalCommands : public WorkspaceTest {
 protected:
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }

  // Assumes graph.json exists and parses; the result is dereferenced without a check.
  Json graph() const { return *json::parse(read_file(sys("graph.json"))); }
  // Keeps the list's order, so comparisons against a vector check node order too.
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& x : list) out.push_back(x["id"]);
    return out;
  }

  // The date is empty, so a save fills in today's local date; an empty filename makes a new
  // record, a saved filename turns the save into an edit of that file.
  static Json record(const std::string& filename = "") {
    return Json{{"date", ""},      {"time", "14:30"}, {"title", "周报"},
                {"content", "写完第一章"}, {"ratings", {2, 0, 3, 0, 1}}, {"goal", "写作"},
                {"topics", {"AI"}}, {"filename", filename}};
  }

  ScopedTz tz_{"CST-8"};
  clock::ScopedFixedClock clock_{sys_days{2025y / January / 5} + 6h + 30min};  // 14:30 local
};

TEST_F(JournalCommands, SaveRecordRunsEveryFollowUpStep) {
  ok("create_goal", Json{{"name", "写作"}});
  ok("write_draft", Json{{"content", "草稿"}});

  // The file name is the filled-in date, a dash, then the title.
  const Json saved = ok("save_record", Json{{"record", record()}});
  EXPECT_EQ(saved["date"], "2025-01-05");
  EXPECT_EQ(saved["filename"], "2025-01-05-周报.md");
  EXPECT_EQ(saved["topics"], Json({"AI"}));
  // Zero ratings are left out of the last line: ratings 2,0,3,0,1 print as three entries, followed
  // by the goal after the arrow.
  EXPECT_EQ(read_file(ws_.path() / "2025" / "01" / "2025-01-05-周报.md"),
            "# 周报\n\n## 14:30\n\n写完第一章\n\n动2 持3 反1 → 写作\n");

  EXPECT_EQ(read_file(sys("record_topics.json")), "{\n  \"2025-01-05-周报.md\": [\n    \"AI\"\n  ]\n}");
  EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n- 2025-01-05 周报 动2 持3 反1\n");

  const Json g = graph();
  std::set<std::string> node_ids;
  for (const auto& n : g["nodes"]) node_ids.insert(n["id"]);
  // Node ids are r_ plus the date digits and time digits, t_ plus the topic, g_ plus the goal.
  EXPECT_EQ(node_ids, (std::set<std::string>{"r_20250105_1430", "t_AI", "g_写作"}));
  std::set<std::pair<std::string, std::string>> edges;
  for (const auto& e : g["edges"]) edges.emplace(e["from"], e["to"]);
  EXPECT_TRUE(edges.contains({"r_20250105_1430", "t_AI"}));
  EXPECT_TRUE(edges.contains({"r_20250105_1430", "g_写作"}));
  EXPECT_TRUE(edges.contains({"g_写作", "t_AI"}));

  EXPECT_EQ(read_file(sys("goals/_index.md")), "# 目标\n\n写作 0% —\n\n");
  EXPECT_EQ(read_file(sys("topics/_index.md")), "# 主题\n\nAI 2次\n");
  EXPECT_FALSE(fs::exists(sys("topics/AI.md")));  // a save leaves the topic pages alone
  EXPECT_EQ(read_file(sys("stats/snapshots/2025-01-05.json")), "{\n  \"date\": \"2025-01-05\",\n  \"goals\": {\n    \"写作\": 0\n  }\n}");
  // The records metric counts saves, not files: the edit below raises it to 2 while the folder
  // still holds one file.
  EXPECT_EQ(ok("get_metrics", Json::object())["records"], 1);
  // A save clears the draft unless skipClearDraft is set, as the edit below does.
  EXPECT_FALSE(fs::exists(sys("draft.md")));

  // Saving the edit again keeps one file and one goal line; the counter still rises.
  Json edited = record(saved["filename"]);
  edited["ratings"] = {3, 3, 3, 3, 3};
  ok("write_draft", Json{{"content", "留着"}});
  ok("save_record", Json{{"record", edited}, {"skipClearDraft", true}});
  // The goal's line is replaced, not added; with every rating at 3 all five entries now print.
  EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n- 2025-01-05 周报 动3 专3 持3 情3 反3\n");
  // The edit rewrites the same file instead of adding a second one.
  EXPECT_EQ(std::distance(fs::directory_iterator(ws_.path() / "2025" / "01"), fs::directory_iterator()), 1);
  EXPECT_EQ(ok("get_metrics", Json::object())["records"], 2);
  EXPECT_TRUE(fs::exists(sys("draft.md")));
}

TEST_F(JournalCommands, MovingARecordToAnotherGoalLeavesOneLine) {
  ok("create_goal", Json{{"name", "写作"}});
  ok("create_goal", Json{{"name", "健身"}});
  const Json saved = ok("save_record", Json{{"record", record()}});
  Json moved = record(saved["filename"]);
  moved["goal"] = "健身";
  // Moving the record takes its line out of the first goal's file and puts it in the second.
  ok("save_record", Json{{"record", moved}});
  EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n");
  EXPECT_EQ(read_file(sys("goals/健身.md")), "# 健身\n\n> 0% | —\n- 2025-01-05 周报 动2 持3 反1\n");
}

TEST_F(JournalCommands, FailingFollowUpStepsDoNotFailTheSave) {
  ok("create_goal", Json{{"name", "写作"}});
  // A folder where the goal file should go, and a graph that cannot be read (so it
  // is not replaced): neither can be written. A folder where the goal index goes is
  // moved aside, and the index written.
  fs::remove(sys("goals/写作.md"));
  // The child x keeps the folder non-empty, so writing the goal file over it fails.
  fs::create_directories(sys("goals/写作.md/x"));
  storage::faults::Scope faults;
  // Reading graph.json now fails with EIO, so the graph rebuild step fails and leaves the file
  // unreplaced.
  faults->fail_reads_of(sys("graph.json"), EIO);
  fs::remove(sys("goals/_index.md"));
  fs::create_directories(sys("goals/_index.md/x"));

  // Captures log lines so the test can count one message per failed step.
  LogCapture log;
  const Json saved = ok("save_record", Json{{"record", record()}});
  EXPECT_EQ(saved["filename"], "2025-01-05-周报.md");
  EXPECT_TRUE(fs::exists(ws_.path() / "2025" / "01" / "2025-01-05-周报.md"));
  // Each failure is logged with its step.
  for (const char* step : {"place_record_in_goal", "rebuild_graph"}) {
    // Exactly one message per step, with its step name, shows each failure was caught where it
    // happened.
    EXPECT_EQ(log.count(std::string("[derived] ") + step + " failed (ignored): "), 1u) << step;
  }
  // The index folder in the way does not count as a failure.
  EXPECT_EQ(log.count("[derived] refresh_goals_index failed"), 0u);
  EXPECT_TRUE(fs::is_regular_file(sys("goals/_index.md")));
  // The later steps ran all the same.
  EXPECT_TRUE(fs::exists(sys("record_topics.json")));
  EXPECT_TRUE(fs::exists(sys("topics/_index.md")));
  EXPECT_TRUE(fs::exists(sys("stats/snapshots/2025-01-05.json")));
  // The metric still counts the save.
  EXPECT_EQ(ok("get_metrics", Json::object())["records"], 1);
}

TEST_F(JournalCommands, SaveRecordRefusesBeforeWritingAnything) {
  Json bad = record();
  // An hour without its leading zero fails the HH:MM format.
  bad["time"] = "9:30";
  EXPECT_EQ(err("save_record", Json{{"record", bad}}), "非法时间格式（应为 HH:MM）: 9:30");
  bad = record();
  // Each rating must lie in 0 to 3; the message names the first one that does not.
  bad["ratings"] = {4, 0, 0, 0, 0};
  EXPECT_EQ(err("save_record", Json{{"record", bad}}), "非法评分（应为 0-3）: 4");
  // Missing the record key fails argument checking before the command runs, with this message
  // shape.
  EXPECT_EQ(err("save_record", Json::object()),
            "invalid args `record` for command `save_record`: command save_record missing required key record");
  // Nothing was made, not even the write lock's file.
  EXPECT_TRUE(fs::is_empty(ws_.path()));
}

TEST_F(JournalCommands, DeleteRecordUndoesTheSave) {
  ok("create_goal", Json{{"name", "写作"}});
  const Json saved = ok("save_record", Json{{"record", record()}});
  const std::string name = saved["filename"];
  // The goal cannot be deleted while records still point at it.
  EXPECT_EQ(err("delete_goal", Json{{"name", "写作"}}),
            "目标「写作」下还有 2 条记录，无法删除。请先迁移或删除这些记录后再删除目标。");

  // A successful delete answers null.
  EXPECT_TRUE(ok("delete_record", Json{{"filename", name}}).is_null());
  EXPECT_FALSE(fs::exists(ws_.path() / "2025" / "01" / name));
  // The record's entry leaves the topic map, which stays as an empty object.
  EXPECT_EQ(read_file(sys("record_topics.json")), "{}");
  EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n");
  // The refresh rebuilt the graph and wrote the topic page.
  EXPECT_EQ(ids(graph()["nodes"]), (std::vector<std::string>{"t_AI", "g_写作"}));
  // A delete writes the topic pages, which a save leaves alone; with no record left the page shows
  // a count of 0 and no linked records.
  EXPECT_EQ(read_file(sys("topics/AI.md")), "# AI\n\n> 0次 | 派生自 graph.json\n\n## 出现记录\n\n（暂无关联记录）\n");

  EXPECT_TRUE(ok("delete_goal", Json{{"name", "写作"}}).is_null());
  EXPECT_FALSE(fs::exists(sys("goals/写作.md")));
  // With the goal gone too, only the topic node remains.
  EXPECT_EQ(ids(graph()["nodes"]), std::vector<std::string>{"t_AI"});

  // A name that is not a dated record file name is refused before any file is touched.
  EXPECT_EQ(err("delete_record", Json{{"filename", "notes.md"}}), "非法日记文件名: notes.md");
  // Deleting the same file again fails; rfind with position 0 checks the message only for its
  // prefix.
  EXPECT_EQ(err("delete_record", Json{{"filename", name}}).rfind("删除日记文件失败: ", 0), 0u);
}

TEST_F(JournalCommands, DeletingAnUnreadableRecordStillFreesItsGoal) {
  ok("create_goal", Json{{"name", "写作"}});
  Json rec = record();
  // No topics, so removing the record leaves nothing in the topic map.
  rec["topics"] = Json::array();
  const std::string name = ok("save_record", Json{{"record", rec}})["filename"];
  // Edited by hand into something that is no record any more.
  write_file(ws_.path() / "2025" / "01" / name, "随手记\n");
  // The delete still removes the goal line, so the goal can be deleted afterwards.
  EXPECT_TRUE(ok("delete_record", Json{{"filename", name}}).is_null());
  EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n");
  EXPECT_TRUE(ok("delete_goal", Json{{"name", "写作"}}).is_null());
}

// The graph follows the 400 days up to today: the 399th day before is in, the 400th out.
TEST_F(JournalCommands, GraphWindowEndsAt399DaysBack) {
  for (const char* date : {"2023-12-03", "2023-12-02"}) {
    Json rec = record();
    rec["date"] = date;
    // A null goal means no goal files are touched.
    rec["goal"] = nullptr;
    ok("save_record", Json{{"record", rec}});
    // The file goes under its own year and month folders, not today's.
    EXPECT_TRUE(fs::exists(ws_.path() / "2023" / "12" / (std::string(date) + "-周报.md")));
  }
  const auto nodes = ids(graph()["nodes"]);
  EXPECT_NE(std::ranges::find(nodes, "r_20231203_1430"), nodes.end());
  EXPECT_EQ(std::ranges::find(nodes, "r_20231202_1430"), nodes.end());
}

// The files a save or delete leaves, derived ones included, are those the command
// leaves when its graph is rebuilt in full: the graph as it was before the command,
// rebuilt from the window's records, the topic map and the goals as the command left
// them, then the indexes (and, after a delete, the topic pages) made from it. The
// workspace starts settled (rebuilt twice, as one in use is). An edit that changes
// nothing the graph shows leaves graph.json and the goal index in place (the same
// file, not rewritten); every other case rewrites the graph.
TEST_F(JournalCommands, FollowUpFilesMatchAFullRebuild) {
  // Builds a record with fixed content and ratings; a filename makes it an edit.
  const auto rec = [](const std::string& date, const std::string& time, const std::string& title, Json goal,
                      std::vector<std::string> topics, const std::string& filename = "") {
    return Json{{"date", date},       {"time", time},         {"title", title},
                {"content", "内容"},   {"ratings", {1, 0, 2, 0, 0}}, {"goal", std::move(goal)},
                {"topics", topics},   {"filename", filename}};
  };
  ok("create_goal", Json{{"name", "写作"}});
  ok("create_goal", Json{{"name", "健身"}});
  ok("save_record", Json{{"record", rec("2025-01-03", "08:00", "晨跑", "健身", {"运动"})}});
  // The goal has a part after a slash; one case below moves the record to the goal without it.
  ok("save_record", Json{{"record", rec("2025-01-04", "09:00", "初稿", "写作/第一章", {"AI", "写作法"})}});
  ok("save_record", Json{{"record", rec("2025-01-05", "10:00", "周报", "写作", {"AI"})}});
  // A record with no goal and no topics.
  ok("save_record", Json{{"record", rec("2025-01-05", "11:00", "随想", nullptr, {})}});
  for (int i = 0; i < 2; ++i) usecases::refresh_derived_views(tesselog::testing::lock_at(ws_.path()), derived::DerivedChange::Full);

  // Maps each regular file's workspace-relative path to its text; the write lock file is left out
  // of the comparison.
  const auto files_of = [](const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string rel = e.path().lexically_relative(dir).generic_string();
      if (e.is_regular_file() && rel != ".system/write.lock") out[rel] = read_file(e.path());
    }
    return out;
  };
  // Returns the file's inode, or 0 if stat fails; an unchanged inode means the file was not
  // replaced.
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // One scenario: setup commands, the command under test, and whether graph.json keeps its inode.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Json>> before;  // run first, as they are
    std::string command;
    Json args;
    bool graph_kept;
  };
  const std::vector<Case> cases = {
      {"edit of content and ratings", {}, "save_record",
       Json{{"record", [&] {
               // An immediately called lambda tweaks content and ratings, which the graph does not
               // show.
               Json r = rec("2025-01-04", "09:00", "初稿", "写作/第一章", {"AI", "写作法"}, "2025-01-04-初稿.md");
               r["content"] = "改过的内容";
               r["ratings"] = {3, 3, 0, 0, 1};
               return r;
             }()}},
       true},
      {"edit to another section of the same goal", {}, "save_record",
       Json{{"record", rec("2025-01-04", "09:00", "初稿", "写作", {"AI", "写作法"}, "2025-01-04-初稿.md")}}, true},
      {"edit of topics", {}, "save_record",
       Json{{"record", rec("2025-01-04", "09:00", "初稿", "写作/第一章", {"写作法", "新主题"}, "2025-01-04-初稿.md")}},
       false},
      {"edit of the goal", {}, "save_record",
       Json{{"record", rec("2025-01-04", "09:00", "初稿", "健身", {"AI", "写作法"}, "2025-01-04-初稿.md")}}, false},
      {"edit of the time", {}, "save_record",
       Json{{"record", rec("2025-01-04", "09:45", "初稿", "写作/第一章", {"AI", "写作法"}, "2025-01-04-初稿.md")}},
       false},
      {"edit of the date", {}, "save_record",
       Json{{"record", rec("2025-01-02", "09:00", "初稿", "写作/第一章", {"AI", "写作法"}, "2025-01-04-初稿.md")}},
       false},
      {"delete", {}, "delete_record", Json{{"filename", "2025-01-04-初稿.md"}}, false},
      // A new record's edges come after the goal edges: the next rebuild moves them,
      // so an edit right after it rebuilds.
      {"edit of a record just added",
       {{"save_record", Json{{"record", rec("2025-01-05", "12:00", "新的", "写作", {"AI"})}}}},
       "save_record",
       Json{{"record", [&] {
               Json r = rec("2025-01-05", "12:00", "新的", "写作", {"AI"}, "2025-01-05-新的.md");
               r["content"] = "又改了";
               return r;
             }()}},
       false},
  };
  // Each case works on two fresh copies of the settled workspace, so cases do not see each other's
  // changes.
  for (const auto& c : cases) {
    TempDir edited, rebuilt;
    for (const TempDir* d : {&edited, &rebuilt}) fs::copy(ws_.path(), d->path(), fs::copy_options::recursive);
    // ASSERT inside this lambda returns only from the lambda; the message names the case and
    // command.
    const auto run = [&](const TempDir& d, const std::string& name, Json args) {
      args["root"] = d.path().string();
      auto r = call(name, args);
      ASSERT_TRUE(r) << c.name << ": " << name << ": " << r.error();
    };
    for (const TempDir* d : {&edited, &rebuilt}) {
      // The setup commands run on both copies, so both start the command from the same state.
      for (const auto& [name, args] : c.before) run(*d, name, args);
    }
    const fs::path graph_file = edited.path() / ".system" / "graph.json";
    const auto graph_before = inode(graph_file);
    const auto index_before = inode(edited.path() / ".system" / "goals" / "_index.md");
    // The graph text before the command, used to rebuild the second copy from the same starting
    // graph.
    const std::string graph_text = read_file(graph_file);
    run(edited, c.command, c.args);
    run(rebuilt, c.command, c.args);
    // The full road on the second copy: the graph as before, rebuilt.
    write_file(rebuilt.path() / ".system" / "graph.json", graph_text);
    ASSERT_TRUE(usecases::rebuild_recent_graph(tesselog::testing::lock_at(rebuilt.path()))) << c.name;
    ASSERT_TRUE(pages::write_goals_index(rebuilt.path())) << c.name;
    ASSERT_TRUE(pages::write_topics_index(rebuilt.path())) << c.name;
    // Topic pages are written only after a delete, matching what the command does.
    if (c.command == "delete_record") {
      ASSERT_TRUE(pages::write_topic_files(rebuilt.path())) << c.name;
    }

    const auto want = files_of(rebuilt.path());
    const auto got = files_of(edited.path());
    // Matching counts plus every wanted file found with equal text means the two copies hold the
    // same files.
    EXPECT_EQ(got.size(), want.size()) << c.name;
    for (const auto& [rel, text] : want) {
      auto it = got.find(rel);
      if (it == got.end()) {
        ADD_FAILURE() << c.name << ": " << rel << " missing";
      } else {
        EXPECT_EQ(it->second, text) << c.name << ": " << rel;
      }
    }
    // The inode is kept exactly when the case says the graph should be.
    EXPECT_EQ(inode(graph_file) == graph_before, c.graph_kept) << c.name;
    // Here the goal index is expected to keep its inode in every case.
    EXPECT_EQ(inode(edited.path() / ".system" / "goals" / "_index.md"), index_before) << c.name;
  }
}

TEST_F(JournalCommands, ReadRecordAnswersItsStoredTopics) {
  const Json saved = ok("save_record", Json{{"record", record()}});
  const Json read = ok("read_record", Json{{"filename", saved["filename"]}});
  EXPECT_EQ(read["topics"], Json({"AI"}));
  EXPECT_EQ(read["goal"], "写作");
  // The five ratings map in order to initiative, focus, persistence, affect and reflection.
  EXPECT_EQ(read["ratings"], (Json{{"initiative", 2}, {"focus", 0}, {"persistence", 3}, {"affect", 0}, {"reflection", 1}}));
}

// Content sent with "\r\n" line ends is written as sent and answered as every read
// gives it back: lines without their "\r".
TEST_F(JournalCommands, CarriageReturnsBeforeLineEndsAreNoContent) {
  Json rec = record();
  rec["title"] = "crlf";
  rec["ratings"] = {0, 0, 0, 0, 0};
  rec["goal"] = nullptr;
  // Line ends are \r\n, including a trailing one.
  rec["content"] = "a\r\nb\r\n";
  const Json saved = ok("save_record", Json{{"record", rec}});
  // The file holds the content as sent, \r included.
  EXPECT_EQ(read_file(ws_.path() / "2025" / "01" / "2025-01-05-crlf.md"), "# crlf\n\n## 14:30\n\na\r\nb\r\n");
  // Each answer drops the \r and the final line end: a\r\nb\r\n becomes a\nb.
  EXPECT_EQ(saved["content"], "a\nb");
  EXPECT_EQ(ok("read_record", Json{{"filename", saved["filename"]}})["content"], "a\nb");
  EXPECT_EQ(ok("list_records_by_date", Json{{"date", "2025-01-05"}})[0]["content"], "a\nb");
}

TEST_F(JournalCommands, ListingsAndTree) {
  // Two records of one day written out of time order, to check sorting by time.
  write_file(ws_.path() / "2024" / "05" / "2024-05-01-a.md", "## 09:00\n\nx\n");
  write_file(ws_.path() / "2024" / "05" / "2024-05-01-b.md", "## 08:00\n\ny\n");
  // A file named for another date inside this month folder: the month list takes it, the day list
  // and tree do not.
  write_file(ws_.path() / "2024" / "05" / "2023-01-05-x.md", "## 10:00\n\nz\n");
  // A month folder without a leading zero, which none of the lists read.
  write_file(ws_.path() / "2024" / "5" / "2024-05-07-c.md", "## 10:00\n\nz\n");
  write_file(ws_.path() / "2023" / "12" / "notes.md", "## 10:00\n\nz\n");
  write_file(ws_.path() / "2022" / "13" / "2022-12-31-d.md", "## 10:00\n\nz\n");

  // Only what the day lists show: not the file of another date, nor month 13.
  EXPECT_EQ(json::dump_compact(ok("list_year_month_day_tree", Json::object())),
            R"({"years":[{"year":2024,"months":[{"month":5,"days":[{"day":1,"count":2}]}]}]})");
  const Json month = ok("list_records_by_month", Json{{"year", 2024}, {"month", 5}});
  // Three records: the two of the day plus the file named for another date.
  ASSERT_EQ(month.size(), 3u);
  EXPECT_EQ(month[0]["filename"], "2024-05-01-b.md");
  // The title comes from the file name after the date, not from the file's text.
  EXPECT_EQ(month[0]["title"], "b");
  // A month out of range answers an empty list, not an error.
  EXPECT_EQ(ok("list_records_by_month", Json{{"year", 2024}, {"month", -1}}), Json::array());
  const Json day = ok("list_records_by_date", Json{{"date", "2024-05-01"}});
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0]["time"], "08:00");
  // A date without zero padding is refused with a message that quotes it.
  EXPECT_EQ(err("list_records_by_date", Json{{"date", "2024-5-1"}}), "非法日期: 2024-5-1");
}

TEST_F(JournalCommands, DraftKeepsItsFirstStamp) {
  EXPECT_TRUE(ok("read_draft", Json::object()).is_null());
  ok("write_draft", Json{{"content", "一"}});
  {
    // A later clock for the second write only; the stamp in the file stays the first write's.
    clock::ScopedFixedClock later(sys_days{2025y / January / 6});
    ok("write_draft", Json{{"content", "二"}});
  }
  EXPECT_EQ(read_file(sys("draft.md")), "> 未整理草稿，创建于 2025-01-05 14:30\n\n二");
  // Reading answers the content without the stamp line.
  EXPECT_EQ(ok("read_draft", Json::object()), "二");
  EXPECT_TRUE(ok("clear_draft", Json::object()).is_null());
  EXPECT_TRUE(ok("clear_draft", Json::object()).is_null());  // a missing draft is no error
  EXPECT_TRUE(ok("read_draft", Json::object()).is_null());
}

TEST(Invoke, SaveRecordEndToEnd) {
  TempDir ws;
  TempHome home;
  const std::string root = ws.path().string();
  // Every command here runs in the runner with root in its arguments.
  ASSERT_EQ(run_invoke({"create_goal", Json{{"root", root}, {"name", "写作"}}.dump()}).exit_code, 0);
  Json rec{{"date", "2024-05-01"}, {"time", "09:30"}, {"title", "周报：Q3 复盘"}, {"content", "c"},
           {"ratings", {0, 0, 0, 0, 0}}, {"goal", "写作"}, {"topics", {"AI"}}, {"filename", ""}};
  auto r = run_invoke({"save_record", Json{{"root", root}, {"record", rec}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The file name drops the punctuation and space of the title: the title with a colon and a space
  // yields the name with neither.
  EXPECT_EQ(*json::parse(r.out), (Json{{"date", "2024-05-01"}, {"time", "09:30"}, {"title", "周报：Q3 复盘"},
                                       {"content", "c"},
                                       {"ratings", {{"initiative", 0}, {"focus", 0}, {"persistence", 0}, {"affect", 0}, {"reflection", 0}}},
                                       {"goal", "写作"}, {"topics", {"AI"}}, {"filename", "2024-05-01-周报Q3复盘.md"}}));
  EXPECT_EQ(r.err, "");
}

// The whole road in the shipped runner: a fresh workspace, a new record of today,
// then the same record saved again as an edit.
TEST(Invoke, SaveRecordTwiceOnAFreshWorkspace) {
  TempDir ws;
  TempHome home;
  const std::string root = ws.path().string();
  const fs::path sys = ws.path() / ".system";
  // On failure the check is recorded and a null Json is returned.
  const auto invoke = [&](const std::string& name, Json args) {
    args["root"] = root;
    auto r = run_invoke({name, args.dump()});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r.exit_code == 0 ? *json::parse(r.out) : Json();
  };
  // Counts the goal file's lines that start with a dash and a space, one per record.
  const auto goal_lines = [&] {
    std::size_t n = 0;
    const std::string text = read_file(sys / "goals" / "写作.md");
    for (auto line : text::split_lines(text)) n += line.starts_with("- ");
    return n;
  };
  invoke("create_goal", Json{{"name", "写作"}});
  invoke("write_draft", Json{{"content", "草稿"}});
  Json rec{{"date", ""},          {"time", "09:30"},  {"title", "周报"}, {"content", "c"},
           {"ratings", {1, 0, 0, 0, 0}}, {"goal", "写作"}, {"topics", {"AI"}}, {"filename", ""}};
  // The runner uses the real clock, so today's date is read back from the answer.
  const Json saved = invoke("save_record", Json{{"record", rec}});
  const std::string date = saved["date"], filename = saved["filename"];
  // A full date is ten characters, year-month-day with zero padding.
  ASSERT_EQ(date.size(), 10u);
  const fs::path month = ws.path() / date.substr(0, 4) / date.substr(5, 2);
  EXPECT_EQ(filename, date + "-周报.md");
  EXPECT_TRUE(fs::exists(month / filename));
  EXPECT_EQ(json::parse(read_file(sys / "record_topics.json"))->at(filename), Json({"AI"}));
  EXPECT_EQ(goal_lines(), 1u);
  const Json g = *json::parse(read_file(sys / "graph.json"));
  std::set<std::string> nodes;
  for (const auto& n : g["nodes"]) nodes.insert(n["id"]);
  // The record id joins the date digits with the time 0930.
  std::string record_id = "r_" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "_0930";
  EXPECT_EQ(nodes, (std::set<std::string>{record_id, "t_AI", "g_写作"}));
  // Three edges: record to topic, record to goal, and goal to topic.
  EXPECT_EQ(g["edges"].size(), 3u);
  EXPECT_TRUE(fs::exists(sys / "goals" / "_index.md"));
  EXPECT_EQ(read_file(sys / "topics" / "_index.md"), "# 主题\n\nAI 2次\n");
  EXPECT_TRUE(fs::exists(sys / "stats" / "snapshots" / (date + ".json")));
  EXPECT_EQ(invoke("get_metrics", Json::object())["records"], 1);
  EXPECT_FALSE(fs::exists(sys / "draft.md"));

  invoke("write_draft", Json{{"content", "留着"}});
  // The saved answer carries the filename, so saving it again is an edit.
  Json edit = saved;
  edit["ratings"] = {3, 3, 3, 3, 3};
  invoke("save_record", Json{{"record", edit}, {"skipClearDraft", true}});
  // The edit keeps a single file in the month folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(month), fs::directory_iterator()), 1);
  EXPECT_EQ(goal_lines(), 1u);
  // The second save still raises the records count.
  EXPECT_EQ(invoke("get_metrics", Json::object())["records"], 2);
  EXPECT_TRUE(fs::exists(sys / "draft.md"));
}

}  // namespace
}  // namespace tesselog::testing
