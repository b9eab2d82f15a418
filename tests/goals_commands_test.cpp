#include <gtest/gtest.h>

#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

class GoalCommands : public WorkspaceTest {
 protected:
  fs::path goal_file(const std::string& name) const { return ws_.path() / ".system" / "goals" / (name + ".md"); }

  Json graph() const { return *json::parse(read_file(ws_.path() / ".system" / "graph.json")); }
  Json node(const std::string& id) const {
    const Json g = graph();
    for (const auto& n : g["nodes"]) {
      if (n["id"] == id) return n;
    }
    return nullptr;
  }
  void set_graph(const std::string& nodes, const std::string& edges) {
    write_file(ws_.path() / ".system" / "graph.json",
               R"({"version":"","nodes":[)" + nodes + R"(],"edges":[)" + edges + R"(],"layout":{"algorithm":"simple","timestamp":""}})");
  }

  ScopedTz tz_{"CST-8"};
  clock::ScopedFixedClock clock_{sys_days{2025y / January / 5} + 6h};
};

TEST_F(GoalCommands, CreateReadAndList) {
  const Json created = ok("create_goal", Json{{"name", "写作"}});
  EXPECT_EQ(json::dump_compact(created), R"({"name":"写作","progress":0,"updatedAt":"—","children":[]})");
  EXPECT_EQ(ok("read_goal", Json{{"name", "写作"}}), created);
  EXPECT_EQ(ok("list_goals", Json::object()), Json::array({created}));
  EXPECT_EQ(read_file(ws_.path() / ".system" / "goals" / "_index.md"), "# 目标\n\n写作 0% —\n\n");
  EXPECT_EQ(node("g_写作")["type"], "goal");
  EXPECT_EQ(err("read_goal", Json{{"name", "无"}}), "读取目标文件失败: No such file or directory");
  for (const char* bad : {"../x", "a/b", "_index", " ", "a\nb"}) {
    EXPECT_EQ(err("create_goal", Json{{"name", bad}}), std::string("非法目标名: ") + bad);
  }
  EXPECT_FALSE(fs::exists(ws_.path() / ".system" / "x.md"));
}

TEST_F(GoalCommands, UpdateProgressTable) {
  struct Case {
    const char* file;
    const char* after;
  } cases[] = {
      {"# 写作\n\n> 0% | —\n", "# 写作\n\n> 60% | 2025-01-05\n"},
      // Of two progress lines the one the reader takes (the last) is rewritten.
      {"# 写作\n> 5% | x\n## s 5%\n> 9% | y\n", "# 写作\n> 5% | x\n## s 5%\n> 60% | 2025-01-05\n"},
      {"# J\n> 10% | a\n## S\n> 20% | b\n", "# J\n> 10% | a\n## S\n> 60% | 2025-01-05\n"},
      // A quote line without a bar is the user's text, never a progress line.
      {"# 写作\n> 引用\n> 5% | x\n", "# 写作\n> 引用\n> 60% | 2025-01-05\n"},
      {"# 写作\n> 5% | x\n> 引用\n", "# 写作\n> 60% | 2025-01-05\n> 引用\n"},
      {"# 写作\n> 引用\n", "# 写作\n\n> 60% | 2025-01-05\n> 引用\n"},
      {"> 引用\n", "\n> 60% | 2025-01-05\n> 引用\n"},
      {"# 写作\n## s\n", "# 写作\n\n> 60% | 2025-01-05\n## s\n"},
      // Every other byte stays: CRLF line ends and a missing final newline too.
      {"text only", "\n> 60% | 2025-01-05\ntext only"},
      {"# 写作\r\n\r\n> 0% | —\r\n## s 5%\r\n- 2025-01-01 x 动1",
       "# 写作\r\n\r\n> 60% | 2025-01-05\r\n## s 5%\r\n- 2025-01-01 x 动1"},
      {"# 写作\r\n> 1% | a\r\n  > 2% | b\r\n> 引用\r\n", "# 写作\r\n> 1% | a\r\n> 60% | 2025-01-05\r\n> 引用\r\n"},
      {"# 写作", "# 写作\n\n> 60% | 2025-01-05\n"},
      {"", "\n> 60% | 2025-01-05\n"},
      // A byte-order mark stays before the first line, which is still the heading.
      {"\xEF\xBB\xBF# 写作\n## s\n", "\xEF\xBB\xBF# 写作\n\n> 60% | 2025-01-05\n## s\n"},
      {"\xEF\xBB\xBF> 5% | x\n# 写作\n", "\xEF\xBB\xBF> 60% | 2025-01-05\n# 写作\n"},
  };
  for (const auto& c : cases) {
    write_file(goal_file("写作"), c.file);
    ok("update_goal_progress", Json{{"name", "写作"}, {"progress", 60}});
    EXPECT_EQ(read_file(goal_file("写作")), c.after) << c.file;
    // What was written is what is read back.
    const Json read = ok("read_goal", Json{{"name", "写作"}});
    EXPECT_EQ(read["progress"], 60) << c.file;
    EXPECT_EQ(read["updatedAt"], "2025-01-05") << c.file;
  }
  // The node was missing from the graph: it was appended with the progress.
  EXPECT_EQ(node("g_写作")["progress"], 60);
  ok("update_goal_progress", Json{{"name", "写作"}, {"progress", 255}});
  EXPECT_EQ(node("g_写作")["progress"], 255);
  EXPECT_NE(err("update_goal_progress", Json{{"name", "写作"}, {"progress", 256}}).find("expected u8"), std::string::npos);
  EXPECT_NE(err("update_goal_progress", Json{{"name", "写作"}, {"progress", 60.5}}).find("expected u8"), std::string::npos);
  EXPECT_EQ(err("update_goal_progress", Json{{"name", "无"}, {"progress", 1}}), "目标「无」不存在");
}

TEST_F(GoalCommands, RenameMovesFileHeadingNodeAndEdges) {
  ok("create_goal", Json{{"name", "写作"}});
  set_graph(R"({"type":"goal","id":"g_写作","name":"写作","progress":40,"x":5.0,"y":6.0},{"type":"topic","id":"t_AI","name":"AI","x":1.0,"y":1.0})",
            R"({"id":"g2t_g_写作_t_AI","from":"g_写作","to":"t_AI","weight":2.5,"source":"user","confirmed":true})");
  ok("rename_goal", Json{{"oldName", "写作"}, {"newName", " 创作 "}});
  EXPECT_FALSE(fs::exists(goal_file("写作")));
  EXPECT_EQ(read_file(goal_file(" 创作 ")), "#  创作 \n\n> 0% | —\n");
  const Json g = graph();
  EXPECT_EQ(node("g_写作"), nullptr);
  EXPECT_EQ(json::dump_compact(node("g_创作")), R"({"type":"goal","id":"g_创作","name":"创作","progress":40,"x":5.0,"y":6.0})");
  ASSERT_EQ(g["edges"].size(), 1u);
  EXPECT_EQ(json::dump_compact(g["edges"][0]),
            R"({"id":"e_g_创作_t_AI","from":"g_创作","to":"t_AI","weight":2.5,"source":"user","confirmed":true})");

  // A heading behind a byte-order mark is the file's first "# " line all the same.
  write_file(goal_file(" 创作 "), "\xEF\xBB\xBF# 创作\n\n> 5% | x\n");
  ok("rename_goal", Json{{"oldName", " 创作 "}, {"newName", "写作"}});
  EXPECT_EQ(read_file(goal_file("写作")), "\xEF\xBB\xBF# 写作\n\n> 5% | x\n");
}

TEST_F(GoalCommands, RenameRefusalsChangeNothing) {
  ok("create_goal", Json{{"name", "写作"}});
  ok("create_goal", Json{{"name", "健身"}});
  const std::string before = read_file(goal_file("写作"));
  EXPECT_EQ(err("rename_goal", Json{{"oldName", "写作"}, {"newName", " \u3000"}}), "新目标名不能为空");
  EXPECT_EQ(err("rename_goal", Json{{"oldName", "写作"}, {"newName", "健身"}}), "目标「健身」已存在");
  EXPECT_EQ(err("rename_goal", Json{{"oldName", "无"}, {"newName", "x"}}), "目标「无」不存在");
  // "写-作" has the id of another goal's node: refused before the file moves.
  set_graph(R"({"type":"goal","id":"g_写作","name":"写作","progress":0,"x":0.0,"y":0.0},{"type":"goal","id":"g_写_作","name":"写 作","progress":0,"x":0.0,"y":0.0})", "");
  EXPECT_EQ(err("rename_goal", Json{{"oldName", "写作"}, {"newName", "写-作"}}),
            "新名「写-作」与现有目标「写 作」标识冲突，请换一个名字");
  EXPECT_EQ(read_file(goal_file("写作")), before);
  EXPECT_FALSE(fs::exists(goal_file("写-作")));
  // Renaming to its own name keeps the file.
  ok("rename_goal", Json{{"oldName", "写作"}, {"newName", "写作"}});
  EXPECT_EQ(read_file(goal_file("写作")), before);
}

// Names that hide what they show (direction overrides and isolates, zero-width
// space, byte order mark) are refused for new goals and topics and as new names;
// a goal already stored under such a name is still read.
TEST_F(GoalCommands, NamesThatDisguiseThemselvesAreRefused) {
  ok("create_goal", Json{{"name", "G"}});
  ok("create_topic", Json{{"name", "T"}});
  for (const std::string name : {"\u202Eevil.exe\u202C", "\u2066G\u2069", "G\u200B", "\uFEFFG", "a\u202Ab"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(err("create_goal", Json{{"name", name}}).find("目标名含有不可见的控制字符"), std::string::npos);
    EXPECT_NE(err("rename_goal", Json{{"oldName", "G"}, {"newName", name}}).find("目标名含有不可见的控制字符"),
              std::string::npos);
    EXPECT_NE(err("create_topic", Json{{"name", name}}).find("主题名含有不可见的控制字符"), std::string::npos);
    EXPECT_NE(err("rename_topic", Json{{"oldName", "T"}, {"newName", name}}).find("主题名含有不可见的控制字符"),
              std::string::npos);
  }
  EXPECT_EQ(ok("list_goals", Json::object()).size(), 1u);
  // Joiners inside emoji are no disguise.
  ok("create_goal", Json{{"name", "👩\u200D💻"}});
  // Stored before the rule: read as it is.
  write_file(goal_file("\u202Eold"), "# \u202Eold\n\n> 10% | —\n");
  EXPECT_EQ(ok("read_goal", Json{{"name", "\u202Eold"}})["progress"], 10);
}

// Every command that links something to a goal, a goal's section or a topic applies
// the same rule with the same texts: a record's save (its goal, the section after
// "/", its topics), linking records to a topic and linking a topic to a goal. The
// name is judged as given, before any matching: a disguised twin of a stored goal
// or topic ("G\u200B" beside "G") is refused as well. Nothing is written when it
// refuses.
TEST_F(GoalCommands, EveryNameMakingCommandRefusesDisguisedNames) {
  ok("create_goal", Json{{"name", "G"}});
  const Json topics = ok("create_topic", Json{{"name", "T"}});
  const std::string record =
      ok("save_record", Json{{"record", Json{{"date", "2025-01-05"}, {"time", "09:00"}, {"title", "r"},
                                             {"content", "c"}, {"ratings", {0, 0, 0, 0, 0}}, {"filename", ""},
                                             {"topics", Json::array({"T"})}}}})["filename"];
  const auto save = [](const std::string& goal, const std::string& topic) {
    return Json{{"record", Json{{"date", "2025-01-05"}, {"time", "10:00"}, {"title", "new"}, {"content", "c"},
                                {"ratings", {0, 0, 0, 0, 0}}, {"filename", ""}, {"goal", goal.empty() ? Json(nullptr) : Json(goal)},
                                {"topics", topic.empty() ? Json::array() : Json::array({topic})}}}};
  };
  const fs::path map_file = ws_.path() / ".system" / "record_topics.json";
  const std::string goal_text = "目标名含有不可见的控制字符", topic_text = "主题名含有不可见的控制字符";
  for (const std::string name : {"\u202Eexe.txt", "\u2066G\u2069", "G\u200B", "\uFEFFG", "T\u200B", "\u202AT\u202C",
                                 "\u2067T", "T\u2068"}) {
    const std::string graph_before = read_file(ws_.path() / ".system" / "graph.json");
    const std::string goal_before = read_file(goal_file("G"));
    const std::string map_before = read_file(map_file);
    const struct {
      const char* command;
      Json args;
      std::string text;
    } cases[] = {
        {"save_record", save(name, ""), goal_text},
        {"save_record", save("G/" + name, ""), goal_text},
        {"save_record", save("", name), topic_text},
        {"save_record", save("G", name), topic_text},
        {"link_records_to_topic", Json{{"topicName", name}, {"filenames", Json::array({record})}}, topic_text},
        {"link_topic_to_goal", Json{{"topicNodeId", topics["nodes"][1]["id"]}, {"goalName", name}}, goal_text},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " " + json::dump_compact(c.args));
      EXPECT_NE(err(c.command, c.args).find(c.text), std::string::npos);
      EXPECT_EQ(read_file(ws_.path() / ".system" / "graph.json"), graph_before);
      EXPECT_EQ(read_file(goal_file("G")), goal_before);
      EXPECT_EQ(read_file(map_file), map_before);
      EXPECT_FALSE(fs::exists(goal_file(name)));
    }
  }
  EXPECT_EQ(ok("list_records_by_date", Json{{"date", "2025-01-05"}}).size(), 1u);

  // Stored before the rule: read as they are, and named as they are they take no
  // more records; each can still be renamed to a plain name, and then does.
  write_file(goal_file("\u202Eold"), "# \u202Eold\n\n> 10% | —\n\n## \u202Epart\n");
  set_graph(R"({"type":"topic","id":"t_old","name":"old\u200B","x":0.0,"y":0.0})", "");
  EXPECT_EQ(ok("read_goal", Json{{"name", "\u202Eold"}})["progress"], 10);
  EXPECT_NE(err("save_record", save("\u202Eold/\u202Epart", "")).find(goal_text), std::string::npos);
  EXPECT_NE(err("save_record", save("", "old\u200B")).find(topic_text), std::string::npos);
  EXPECT_NE(err("link_records_to_topic", Json{{"topicName", "old\u200B"}, {"filenames", Json::array({record})}})
                .find(topic_text),
            std::string::npos);
  ok("rename_goal", Json{{"oldName", "\u202Eold"}, {"newName", "old"}});
  ok("rename_topic", Json{{"oldName", "old\u200B"}, {"newName", "old"}});
  ok("save_record", save("old", "old"));
  EXPECT_NE(read_file(goal_file("old")).find("new"), std::string::npos);
  EXPECT_EQ(node("t_old")["name"], "old");
}

TEST_F(GoalCommands, RenameRecreatesAMissingNode) {
  ok("create_goal", Json{{"name", "写作"}});
  ok("update_goal_progress", Json{{"name", "写作"}, {"progress", 30}});
  set_graph("", "");
  ok("rename_goal", Json{{"oldName", "写作"}, {"newName", "创作"}});
  EXPECT_TRUE(fs::exists(goal_file("创作")));
  EXPECT_EQ(node("g_创作")["progress"], 30);
}

// A node of the new name whose file is gone is taken over, never doubled.
TEST_F(GoalCommands, RenameReusesAStaleNodeOfTheNewName) {
  ok("create_goal", Json{{"name", "写作"}});
  set_graph(R"({"type":"goal","id":"g_创作","name":"创作","progress":7,"x":0.0,"y":0.0},)"
            R"({"type":"goal","id":"g_写作","name":"写作","progress":40,"x":5.0,"y":6.0})",
            "");
  ok("rename_goal", Json{{"oldName", "写作"}, {"newName", "创作"}});
  const Json g = graph();
  ASSERT_EQ(g["nodes"].size(), 1u);
  EXPECT_EQ(json::dump_compact(g["nodes"][0]), R"({"type":"goal","id":"g_创作","name":"创作","progress":40,"x":5.0,"y":6.0})");
}

// A goal file that is no UTF-8 is refused with one text by every command that reads it.
TEST_F(GoalCommands, UnreadableGoalFileIsRefusedAlike) {
  write_file(goal_file("坏"), "# 坏\n\xff\n");
  const std::string read = err("read_goal", Json{{"name", "坏"}});
  EXPECT_EQ(read.rfind("读取目标文件失败: ", 0), 0u);
  EXPECT_EQ(err("update_goal_progress", Json{{"name", "坏"}, {"progress", 5}}), read);
  EXPECT_EQ(err("rename_goal", Json{{"oldName", "坏"}, {"newName", "好"}}), read);
  EXPECT_EQ(err("delete_goal", Json{{"name", "坏"}}), read);
  EXPECT_EQ(read_file(goal_file("坏")), "# 坏\n\xff\n");
  EXPECT_FALSE(fs::exists(goal_file("好")));
}

TEST_F(GoalCommands, DeleteCountsLinesAndNamingRecords) {
  write_file(goal_file("A"), "# A\n\n> 0% | —\n- 2024-05-01 x\n## s\n  - 2024-05-02 y\n");
  const auto rec = [&](const std::string& name, const std::string& goal) {
    write_file(ws_.path() / "2024" / "05" / name, "## 09:00\n\nc\n\n→ " + goal + "\n");
  };
  rec("2024-05-01-a.md", "A/设计");
  rec("2024-05-02-b.md", " A ");
  rec("2024-05-03-c.md", "A");
  rec("2024-05-04-d.md", "AB");
  EXPECT_EQ(err("delete_goal", Json{{"name", "A"}}),
            "目标「A」下还有 5 条记录，无法删除。请先迁移或删除这些记录后再删除目标。");
  EXPECT_TRUE(fs::exists(goal_file("A")));
  EXPECT_EQ(err("delete_goal", Json{{"name", "B"}}), "目标「B」不存在");
}

}  // namespace
}  // namespace tesselog::testing
