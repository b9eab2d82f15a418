#include <gtest/gtest.h>

#include <set>

#include "graph/model.h"
#include "topic_map/record_topic_map.h"
#include "storage/store.h"
#include "support/scoped_tz.h"
#include "storage/faults.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

class TopicCommands : public WorkspaceTest {
 protected:
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }
  void set_graph(const std::string& nodes, const std::string& edges) {
    write_file(sys("graph.json"), R"({"version":"","nodes":[)" + nodes + R"(],"edges":[)" + edges +
                                      R"(],"layout":{"algorithm":"simple","timestamp":""}})");
  }
  // A record file at root/{folder}/{name}.
  void put_record(const std::string& folder, const std::string& name, const std::string& time,
                  const std::string& body) {
    write_file(ws_.path() / folder / name, "## " + time + "\n\n" + body + "\n");
  }
  static std::string record_node(const std::string& date, const std::string& time) {
    std::string d = date, t = time;
    std::erase(d, '-');
    std::erase(t, ':');
    const std::string id = "r_" + d + "_" + t;
    return R"({"type":"record","id":")" + id + R"(","date":")" + date + R"(","time":")" + time + R"(","title":""})";
  }
  static std::string topic_node(const std::string& id, const std::string& name) {
    return R"({"type":"topic","id":")" + id + R"(","name":")" + name + R"("})";
  }
  static std::vector<std::string> edge_ids(const Json& graph) {
    std::vector<std::string> ids;
    for (const auto& e : graph["edges"]) ids.push_back(e["id"]);
    return ids;
  }
  static std::vector<std::string> names(const Json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& x : list) out.push_back(x[key]);
    return out;
  }
  Json stored_graph() const { return *json::parse(read_file(sys("graph.json"))); }
  Json record_topics() const { return *json::parse(read_file(sys("record_topics.json"))); }

  ScopedTz tz_{"UTC0"};
  clock::ScopedFixedClock clock_{sys_days{2025y / March / 10} + 15h};
};

TEST_F(TopicCommands, EmptyWorkspaceBoardsAreEmptyAndNothingIsWritten) {
  EXPECT_EQ(json::dump_compact(ok("get_topic_board", Json::object())), R"({"topics":[],"unclassified":[]})");
  EXPECT_EQ(json::dump_compact(ok("get_goal_board", Json::object())), R"({"goals":[],"unassigned":[]})");
  EXPECT_FALSE(fs::exists(ws_.path() / ".system"));
  for (const char* name : {"get_topic_board", "get_goal_board"}) {
    const auto missing = call(name, Json{{"root", (ws_.path() / "none").string()}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "路径不存在: " + (ws_.path() / "none").string());
  }
}

TEST_F(TopicCommands, TopicBoardCardsFoldersAndOrders) {
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "字";
  put_record("2025/03", "2025-03-03-周报.md", "12:00", eighty + "\n\n→ 目标A/节");
  // Three records of topic A, one linked both ways.
  put_record("2025/03", "2025-03-01-a.md", "09:00", "早");
  put_record("2025/03", "2025-03-02-b.md", "08:00", "次日");
  put_record("2025/03", "2025-03-01-c.md", "18:30", "晚");
  // Two files of one minute: the one whose name sorts last gives the card.
  put_record("2025/03", "2025-03-04-a.md", "10:00", "先");
  put_record("2025/03", "2025-03-04-b.md", "10:00", "后");
  // Not record files, although the graph has their nodes.
  put_record("2025/3", "2025-03-05-x.md", "10:00", "x");
  put_record("25/03", "2025-03-06-x.md", "10:00", "x");
  put_record("2025/03", "2025-03-07-x.MD", "10:00", "x");
  put_record("2025/03", "2025-03-08-bad.md", "10:00", "\xff");
  // A file name that is not UTF-8 reaches the answer as lossy text.
  put_record("2025/03", "2025-03-11-\xff.md", "10:00", "名");
  set_graph(topic_node("t_b", "b") + "," + topic_node("t_B", "B") + "," + topic_node("t_A", "A") + "," +
                record_node("2025-03-03", "12:00") + "," + record_node("2025-03-01", "09:00") + "," +
                record_node("2025-03-02", "08:00") + "," + record_node("2025-03-01", "18:30") + "," +
                record_node("2025-03-04", "10:00") + "," + record_node("2025-03-05", "10:00") + "," +
                record_node("2025-03-06", "10:00") + "," + record_node("2025-03-07", "10:00") + "," +
                record_node("2025-03-08", "10:00") + "," + record_node("2025-03-09", "10:00") + "," +
                record_node("2025-03-11", "10:00"),
            R"(["1","r_20250301_0900","t_A"],["2","t_A","r_20250302_0800"],["3","r_20250301_1830","t_A"],
               ["4","r_20250302_0800","t_A"],["5","t_A","t_B"],["6","r_20250309_1000","t_b"])");

  const Json board = ok("get_topic_board", Json::object());
  EXPECT_EQ(names(board["topics"], "name"), (std::vector<std::string>{"A", "B", "b"}));
  const Json& a = board["topics"][0];
  EXPECT_EQ(names(a["records"], "nodeId"), (std::vector<std::string>{"r_20250302_0800", "r_20250302_0800",
                                                                      "r_20250301_1830", "r_20250301_0900"}));
  EXPECT_EQ(board["topics"][1]["records"], Json::array());
  EXPECT_EQ(board["topics"][2]["records"], Json::array());  // its record has no file

  ASSERT_EQ(board["unclassified"].size(), 3u);
  EXPECT_EQ(board["unclassified"][0]["filename"], "2025-03-11-\uFFFD.md");
  EXPECT_EQ(board["unclassified"][0]["title"], "\uFFFD");
  EXPECT_EQ(json::dump_compact(board["unclassified"][1]),
            R"({"nodeId":"r_20250304_1000","filename":"2025-03-04-b.md","date":"2025-03-04","time":"10:00","title":"b","content":"后","goal":""})");
  const Json& weekly = board["unclassified"][2];
  EXPECT_EQ(weekly["title"], "周报");
  EXPECT_EQ(weekly["goal"], "目标A/节");
  EXPECT_EQ(weekly["content"], eighty.substr(0, 150));
}

// The board holds a card exactly when the graph names its id (a record node, or an
// end of an edge at a topic), whichever folder its file lies in and whatever its
// file name's first ten bytes are; files of other dates are never needed.
TEST_F(TopicCommands, TopicBoardRecordSetIsTheCardsTheGraphNames) {
  struct Case {
    std::string folder, name, time;
    std::string shown_under;  // "A", "unclassified" or "" (not on the board)
  } cases[] = {
      {"2025/03", "2025-03-01-a.md", "09:00", "A"},
      {"2025/03", "2025-03-01-b.md", "10:00", ""},             // its date is named, its minute is not
      {"2024/01", "2025-03-02-c.md", "08:00", "unclassified"},  // a folder of another month
      {"2025/03", "2025-03-05-d.md", "11:00", ""},             // a date the graph does not name
      {"2025/03", "2025_03_06-e.md", "12:00", "A"},            // a date of other bytes, named by an edge end
      {"2025/03", "2025-03-07-f.md", "13:00", "unclassified"},
      {"2026/12", "2026-12-31-g.md", "23:59", ""},
      {"2025/03", "2025-03-0-h.md", "09:00", ""},               // no date of ten bytes: not a record file
      {"2025/03", "2025--3-08-i.md", "14:00", "A"},            // a third dash, named by an edge end
      {"2025/03", "2025-03-08-j.md", "14:00", ""},             // the same id without its dash is another date
      {"2025/03", "2025-03-07\x80k.md", "13:30", ""},          // ten ASCII bytes, then half a character
      {"2025/03", "日期2025-1-l.md", "15:00", "A"},              // ten bytes of whole characters, not ASCII
      {"2025/03", "日\xe6\x9c" "2025-m.md", "15:00", ""},     // ten bytes that are no text
      {"1901/01", "1901-01-01-n.md", "09:00", ""},             // before the graph's first date
      {"2099/12", "2099-12-31-o.md", "09:00", ""},             // after its last
  };
  // Bodies of valid text: whether a card shows hangs on its file name alone.
  for (const auto& c : cases) put_record(c.folder, c.name, c.time, "正文");
  set_graph(topic_node("t_A", "A") + "," + record_node("2025-03-01", "09:00") + "," +
                record_node("2025-03-02", "08:00") + "," + record_node("2025-03-07", "13:00") + "," +
                record_node("2025-03-09", "10:00"),
            R"(["1","r_20250301_0900","t_A"],["2","t_A","r_2025_03_06_1200"],["3","r_20250305","t_A"],)"
            R"(["4","t_A","r_2025308_1400"],["5","t_A","r_20250307_1330"],["6","t_A","r_日期2025_1500"])");
  const Json board = ok("get_topic_board", Json::object());
  std::multiset<std::string> shown, expected;
  for (const auto& t : board["topics"]) {
    for (const auto& r : t["records"]) shown.insert(t["name"].get<std::string>() + " " + r["filename"].get<std::string>());
  }
  for (const auto& r : board["unclassified"]) shown.insert("unclassified " + r["filename"].get<std::string>());
  for (const auto& c : cases) {
    if (!c.shown_under.empty()) expected.insert(c.shown_under + " " + c.name);
  }
  EXPECT_EQ(shown, expected);
}

TEST_F(TopicCommands, GoalBoardChipsCountsAndProgress) {
  write_file(sys("goals/Alpha.md"), "# Alpha\n\n> 40% | 2025-03-01\n");
  set_graph(R"({"type":"goal","id":"g_Beta","name":"Beta","progress":7},
               {"type":"goal","id":"g_Alpha","name":"Alpha","progress":0},)" +
                topic_node("t_x", "X") + "," + topic_node("t_y", "Y") + "," + topic_node("t_z", "Z") + "," +
                topic_node("t_w", "W") + "," + topic_node("t_v", "V") + "," + record_node("2025-03-01", "09:00") +
                "," + record_node("2025-03-02", "09:00") + "," + record_node("2025-03-03", "09:00"),
            R"(["1","g_Alpha","t_x",0.5],["2","g_Alpha","t_y",-1],["3","g_Alpha","t_x",2],["4","t_z","g_Beta"],
               ["5","r_20250301_0900","t_x"],["6","r_20250302_0900","t_x"],["7","r_20250303_0900","t_x"],
               ["8","t_x","r_20250303_0900"],["9","r_20250301_0900","t_w"],["10","t_w","r_20250302_0900"])");
  EXPECT_EQ(json::dump_compact(ok("get_goal_board", Json::object())),
            R"({"goals":[{"nodeId":"g_Alpha","name":"Alpha","progress":40,"topics":[)"
            R"({"nodeId":"t_x","name":"X","recordCount":4,"weight":2.0},)"
            R"({"nodeId":"t_x","name":"X","recordCount":4,"weight":2.0},)"
            R"({"nodeId":"t_y","name":"Y","recordCount":0,"weight":0.0}]},)"
            R"({"nodeId":"g_Beta","name":"Beta","progress":7,"topics":[]}],)"
            R"("unassigned":[{"nodeId":"t_w","name":"W","recordCount":2,"weight":0.0},)"
            R"({"nodeId":"t_v","name":"V","recordCount":0,"weight":0.0},)"
            R"({"nodeId":"t_z","name":"Z","recordCount":0,"weight":0.0}]})");
}

TEST_F(TopicCommands, CreateTopic) {
  set_graph(topic_node("t_A_B", "A_B"), "");
  EXPECT_EQ(err("create_topic", Json{{"name", "A B"}}),
            "主题名冲突：「A B」与现有主题「A_B」的标识相同（／ _ 空格 - 等分隔符会被折叠），请换一个名字");
  EXPECT_EQ(stored_graph()["version"], "");

  const Json same = ok("create_topic", Json{{"name", "A_B"}});
  EXPECT_EQ(same["nodes"].size(), 1u);
  EXPECT_EQ(stored_graph()["version"], "2025-03-10T15:00:00+00:00");  // saved all the same

  const std::string forty(40, 'x');
  const Json long_one = ok("create_topic", Json{{"name", forty}});
  EXPECT_EQ(long_one["nodes"][1]["name"], std::string(30, 'x'));
  EXPECT_EQ(stored_graph(), long_one);
}

TEST_F(TopicCommands, RenameMergesIntoAnExistingTopic) {
  set_graph(topic_node("t_A", "A") + "," + topic_node("t_B", "B") +
                R"(,{"type":"goal","id":"g_G","name":"G"},)" + record_node("2025-03-01", "09:00") + "," +
                record_node("2025-03-02", "09:00"),
            R"(["e1","r_20250301_0900","t_A",0.5],["e2","r_20250302_0900","t_A"],["e3","r_20250302_0900","t_B",0.7],
               ["g2t_g_G_t_A","g_G","t_A"])");
  // " A" and "A" are the same topic by id.
  write_file(sys("record_topics.json"), R"({"f1.md":["A"],"f2.md":["A","B"],"f3.md":[" A","C"]})");

  const Json reply = ok("rename_topic", Json{{"oldName", "A"}, {"newName", "B"}});
  EXPECT_EQ(reply["merged"], true);
  EXPECT_EQ(reply["mergedInto"], "B");
  const Json& g = reply["graph"];
  EXPECT_EQ(names(g["nodes"], "id"), (std::vector<std::string>{"t_B", "g_G", "r_20250301_0900", "r_20250302_0900"}));
  EXPECT_EQ(json::dump_compact(g["edges"]),
            R"([{"id":"e_r_20250301_0900_t_B","from":"r_20250301_0900","to":"t_B","weight":0.5,"source":"llm","confirmed":false},)"
            R"({"id":"e3","from":"r_20250302_0900","to":"t_B","weight":0.7,"source":"llm","confirmed":false},)"
            R"({"id":"e_g_G_t_B","from":"g_G","to":"t_B","weight":1.0,"source":"llm","confirmed":false}])");
  EXPECT_EQ(stored_graph(), g);
  EXPECT_EQ(json::dump_compact(record_topics()), R"({"f1.md":["B"],"f2.md":["B","B"],"f3.md":["B","C"]})");
}

TEST_F(TopicCommands, RenameWithinOneIdAndRefusals) {
  set_graph(topic_node("t_A_B", "A B") + "," + record_node("2025-03-01", "09:00"),
            R"(["e1","r_20250301_0900","t_A_B"])");
  write_file(sys("record_topics.json"), R"({"f1.md":["A B"]})");
  const std::string before = read_file(sys("graph.json"));
  EXPECT_EQ(err("rename_topic", Json{{"oldName", "A B"}, {"newName", " \u3000"}}), "新主题名不能为空");
  EXPECT_EQ(err("rename_topic", Json{{"oldName", "Q"}, {"newName", "R"}}), "主题「Q」不存在");
  EXPECT_EQ(read_file(sys("graph.json")), before);

  const Json reply = ok("rename_topic", Json{{"oldName", "A B"}, {"newName", "A_B"}});
  EXPECT_FALSE(reply.contains("mergedInto"));
  EXPECT_EQ(reply["merged"], false);
  EXPECT_EQ(json::dump_compact(reply["graph"]["nodes"][0]), R"({"type":"topic","id":"t_A_B","name":"A_B","x":0.0,"y":0.0})");
  EXPECT_EQ(edge_ids(reply["graph"]), std::vector<std::string>{"e1"});
  EXPECT_EQ(json::dump_compact(record_topics()), R"({"f1.md":["A_B"]})");

  // A new name with its own id: a new node at the old place, at the end of the list.
  const Json moved = ok("rename_topic", Json{{"oldName", "A_B"}, {"newName", " 新 "}});
  EXPECT_FALSE(moved.contains("mergedInto"));
  EXPECT_EQ(json::dump_compact(moved["graph"]["nodes"][1]), R"({"type":"topic","id":"t_新","name":" 新 ","x":0.0,"y":0.0})");
  EXPECT_EQ(edge_ids(moved["graph"]), std::vector<std::string>{"e_r_20250301_0900_t_新"});
}

// The rename edits the topic map's text in one pass; what it leaves must be exactly
// what renaming the whole map and writing it leaves: strings with escapes (written
// back as the writer writes them), the renamed topic first and last in the file,
// spellings with the same id, several topics to a record, lists left empty, and a
// file not in the written form.
TEST_F(TopicCommands, RenameLeavesTheMapAsWritingTheRenamedMapWould) {
  const std::string written_form =
      "{\n  \"2025-01-01-a.md\": [\n    \"A B\",\n    \"写作\"\n  ],"
      "\n  \"2025-01-02-\\\"q\\\".md\": [\n    \"a b\",\n    \"A_B\",\n    \"x\\\\y\",\n    \"\\u00e9t\\u00e9\"\n  ],"
      "\n  \"2025-01-03-c.md\": [\n    \"\\/slash\",\n    \"A\\u0020B\",\n    \"A  B\"\n  ],"
      "\n  \"2025-01-04-d.md\": [],"
      "\n  \"2025-01-05-e.md\": [\n    \"新名\",\n    \"A-B\"\n  ],"
      "\n  \"2025-12-31-z.md\": [\n    \"Other\",\n    \"A B\"\n  ]\n}";
  struct Case {
    const char* what;
    std::string text;
    std::string old_name, new_name;
  } cases[] = {
      {"written form", written_form, "A B", "新名"},
      {"written form, the new name an old spelling", written_form, "A B", "A_B"},
      {"written form, nothing to rename", written_form, "无此", "新名"},
      {"compact, names out of order", R"({"z.md":["A B","\u00e9"],"a.md":["A_B"],"m.md":["x"]})", "A B", "新名"},
      {"damaged", R"({"a.md":["A B"],)", "A B", "新名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_graph(topic_node(graph::topic_node_id(graph::normalize_topic_name(c.old_name)),
                         graph::normalize_topic_name(c.old_name)),
              "");
    write_file(sys("record_topics.json"), c.text);
    // The whole map renamed and written.
    std::string expected = c.text;
    {
      auto file = topic_map::RecordTopicMap(ws_.path()).read_file();
      const std::string old_norm = graph::normalize_topic_name(c.old_name);
      const std::string new_norm = graph::normalize_topic_name(c.new_name);
      const std::string old_id = graph::topic_node_id(old_norm);
      bool renamed = false;
      for (auto& [_, topics] : file.map) {
        for (auto& t : topics) {
          if (t == new_norm || graph::topic_node_id(graph::normalize_topic_name(t)) != old_id) continue;
          t = new_norm;
          renamed = true;
        }
      }
      if (renamed) expected = *topic_map::record_topics_text(file.map);
    }
    ok("rename_topic", Json{{"oldName", c.old_name}, {"newName", c.new_name}});
    EXPECT_EQ(read_file(sys("record_topics.json")), expected);
  }
}

// Topics are renamed in place by the topic map's edit as by the whole-map road, whatever
// `renames` takes, and a map the edit cannot read is left as it is.
TEST(RenameRecordTopics, RenamesEveryTakenTopicAsTheWholeMapRoadDoes) {
  TempDir dir;
  const auto path = storage::record_topics_path(dir.path());
  const std::string text =
      "{\n  \"a.md\": [\n    \"x\",\n    \"\\u0078\",\n    \"y\"\n  ],\n  \"b.md\": [\n    \"y\"\n  ],"
      "\n  \"c\\u002emd\": [\n    \"z\"\n  ]\n}";
  write_file(path, text);
  std::vector<std::string> asked;
  const auto renamed = topic_map::RecordTopicMap(dir.path()).rename(
      [&](const std::string& t) {
        asked.push_back(t);
        return t == "x" || t == "z";
      },
      "w");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_TRUE(*renamed);
  // Each topic as stored asked once ("x" and "\u0078" are stored differently).
  EXPECT_EQ(asked, (std::vector<std::string>{"x", "x", "y", "z"}));
  EXPECT_EQ(read_file(path),
            "{\n  \"a.md\": [\n    \"w\",\n    \"w\",\n    \"y\"\n  ],\n  \"b.md\": [\n    \"y\"\n  ],"
            "\n  \"c.md\": [\n    \"w\"\n  ]\n}");
  // Nothing taken: nothing written.
  const auto stamp = fs::last_write_time(path);
  EXPECT_FALSE(*topic_map::RecordTopicMap(dir.path()).rename([](const std::string&) { return false; }, "w"));
  EXPECT_EQ(fs::last_write_time(path), stamp);
  // Missing and damaged maps are left as they are.
  write_file(path, R"({"a.md":["x"])");
  EXPECT_FALSE(*topic_map::RecordTopicMap(dir.path()).rename([](const std::string&) { return true; }, "w"));
  EXPECT_EQ(read_file(path), R"({"a.md":["x"])");
  fs::remove(path);
  EXPECT_FALSE(*topic_map::RecordTopicMap(dir.path()).rename([](const std::string&) { return true; }, "w"));
  EXPECT_FALSE(fs::exists(path));
}

// A rename writes the pages whose text changes (the topic it renames into, and any
// page missing or stale on disk) and the index; the other topics' pages stay as they are.
TEST_F(TopicCommands, RenameWritesOnlyThePagesThatChange) {
  set_graph(topic_node("t_A", "A") + "," + topic_node("t_B", "B") + "," + topic_node("t_C", "C") + "," +
                record_node("2025-03-01", "09:00") + "," + record_node("2025-03-02", "09:00"),
            R"(["e1","r_20250301_0900","t_A"],["e2","r_20250302_0900","t_B"],["e3","r_20250302_0900","t_C"])");
  write_file(sys("record_topics.json"), R"({"f1.md":["A"],"f2.md":["B","C"]})");
  ok("rename_topic", Json{{"oldName", "C"}, {"newName", "C"}});  // every page written once
  const std::string b_page = read_file(sys("topics/B.md"));
  write_file(sys("topics/C.md"), "stale");

  std::set<std::string> written;
  {
    storage::faults::Scope scope;
    scope->count_steps();
    ok("rename_topic", Json{{"oldName", "A"}, {"newName", "D"}});
    for (const auto& step : scope->steps_taken()) {
      if (step.step != storage::faults::Step::Rename) continue;
      written.insert(step.target.lexically_relative(ws_.path() / ".system").string());
    }
  }
  EXPECT_EQ(written, (std::set<std::string>{"graph.json", "record_topics.json", "topics/_index.md", "topics/D.md",
                                            "topics/C.md"}));
  EXPECT_EQ(read_file(sys("topics/B.md")), b_page);
  EXPECT_NE(read_file(sys("topics/C.md")), "stale");
  EXPECT_TRUE(fs::exists(sys("topics/A.md")));  // pages are never deleted
}

// A long topic name is kept raw in record_topics.json; renaming it must reach that
// entry, or the next save rebuilds the old topic.
TEST_F(TopicCommands, RenamedLongTopicDoesNotComeBack) {
  const std::string long_name(40, 'L');
  auto record = [](const std::string& time, const Json& topics) {
    return Json{{"date", "2025-03-10"}, {"time", time},     {"title", "记" + time}, {"content", "正文"},
                {"ratings", {0, 0, 0, 0, 0}}, {"goal", nullptr}, {"topics", topics},     {"filename", ""}};
  };
  ok("save_record", Json{{"record", record("09:00", Json::array({long_name}))}});
  const std::string old_id = "t_" + std::string(30, 'L');
  ok("rename_topic", Json{{"oldName", long_name}, {"newName", "短"}});
  ok("save_record", Json{{"record", record("10:00", Json::array())}});
  const Json g = ok("get_graph", Json::object());
  EXPECT_EQ(names(g["nodes"], "id"), (std::vector<std::string>{"t_短", "r_20250310_0900", "r_20250310_1000"}))
      << json::dump_compact(g);
  ASSERT_EQ(g["edges"].size(), 1u);
  EXPECT_EQ(g["edges"][0]["to"], "t_短");
}

TEST_F(TopicCommands, DeleteTopicAndDeleteEmptyTopics) {
  const std::string nodes = topic_node("t_A", "A") + "," + topic_node("t_B", "B") + "," + topic_node("t_C", "C") +
                            R"(,{"type":"goal","id":"g_G","name":"G"},)" + record_node("2025-03-01", "09:00");
  write_file(sys("record_topics.json"), R"({"f1.md":["A"],"f2.md":["C","B_"]})");
  const std::string topics_before = read_file(sys("record_topics.json"));
  for (const char* edge : {R"(["e","r_20250301_0900","t_A"])", R"(["e","t_A","r_20250301_0900"])"}) {
    set_graph(nodes, edge);
    const std::string before = read_file(sys("graph.json"));
    EXPECT_EQ(err("delete_topic", Json{{"topicNodeId", "t_A"}}),
              "主题「A」仍有记录关联，请先将其记录移到未分类后再删除");
    EXPECT_EQ(read_file(sys("graph.json")), before);
    EXPECT_EQ(read_file(sys("record_topics.json")), topics_before);
  }
  set_graph(nodes, R"(["g2t","g_G","t_B"],["x","t_B","t_C"],["e","r_20250301_0900","t_A"])");
  EXPECT_EQ(err("delete_topic", Json{{"topicNodeId", "g_G"}}), "主题节点 g_G 不存在");
  const Json g = ok("delete_topic", Json{{"topicNodeId", "t_B"}});
  EXPECT_EQ(names(g["nodes"], "id"), (std::vector<std::string>{"t_A", "t_C", "g_G", "r_20250301_0900"}));
  EXPECT_EQ(edge_ids(g), std::vector<std::string>{"e"});
  // "B_" is the same topic by id.
  EXPECT_EQ(json::dump_compact(record_topics()), R"({"f1.md":["A"],"f2.md":["C"]})");

  // All or nothing.
  const std::string before = read_file(sys("graph.json"));
  EXPECT_EQ(err("delete_empty_topics", Json{{"topicNodeIds", {"t_C", "t_nope"}}}), "主题节点 t_nope 不存在");
  EXPECT_EQ(err("delete_empty_topics", Json{{"topicNodeIds", {"t_C", "t_A"}}}),
            "主题「A」仍有记录关联，请先将其记录移到未分类后再删除");
  EXPECT_EQ(read_file(sys("graph.json")), before);
  const Json none = ok("delete_empty_topics", Json{{"topicNodeIds", Json::array()}});
  EXPECT_EQ(none["deleted"], Json::array());
  EXPECT_EQ(read_file(sys("graph.json")), before);

  const Json twice = ok("delete_empty_topics", Json{{"topicNodeIds", {"t_C", "t_C"}}});
  EXPECT_EQ(twice["deleted"], Json::array({"C"}));
  EXPECT_EQ(names(twice["graph"]["nodes"], "id"), (std::vector<std::string>{"t_A", "g_G", "r_20250301_0900"}));
  EXPECT_EQ(json::dump_compact(record_topics()), R"({"f1.md":["A"]})");
}

TEST_F(TopicCommands, LinkRecordsToTopicIsIdempotent) {
  put_record("2025/03", "2025-03-01-a.md", "09:00", "正文");
  const Json first =
      ok("link_records_to_topic", Json{{"topicName", "写作 "}, {"filenames", {"2025-03-01-a.md", "nope.md", "../x.md"}}});
  EXPECT_EQ(names(first["nodes"], "id"), (std::vector<std::string>{"t_写作", "r_20250301_0900"}));
  EXPECT_EQ(json::dump_compact(first["edges"]),
            R"([{"id":"e_r_20250301_0900_t_写作","from":"r_20250301_0900","to":"t_写作","weight":1.0,"source":"user","confirmed":true}])");
  EXPECT_EQ(stored_graph(), first);
  EXPECT_EQ(json::dump_compact(record_topics()), R"({"2025-03-01-a.md":["写作 "]})");
  EXPECT_TRUE(fs::exists(sys("topics/写作 .md")) || fs::exists(sys("topics/_index.md")));

  const auto graph_time = fs::last_write_time(sys("graph.json"));
  const auto topics_time = fs::last_write_time(sys("record_topics.json"));
  const std::string graph_text = read_file(sys("graph.json"));
  const std::string topics_text = read_file(sys("record_topics.json"));
  EXPECT_EQ(ok("link_records_to_topic", Json{{"topicName", "写作 "}, {"filenames", {"2025-03-01-a.md"}}}), first);
  EXPECT_EQ(read_file(sys("graph.json")), graph_text);
  EXPECT_EQ(read_file(sys("record_topics.json")), topics_text);
  EXPECT_EQ(fs::last_write_time(sys("graph.json")), graph_time);
  EXPECT_EQ(fs::last_write_time(sys("record_topics.json")), topics_time);

  // A new topic with no readable record (or none at all) is only in the reply: the
  // graph is not saved and no page is written for it.
  for (const Json& filenames : {Json::array(), Json{"nope.md"}}) {
    const Json alone = ok("link_records_to_topic", Json{{"topicName", "阅读"}, {"filenames", filenames}});
    EXPECT_EQ(alone["nodes"].size(), 3u);
    EXPECT_EQ(names(alone["nodes"], "id").back(), "t_阅读");
    EXPECT_EQ(read_file(sys("graph.json")), graph_text);
    EXPECT_FALSE(fs::exists(sys("topics/阅读.md")));
  }
}

TEST_F(TopicCommands, LinkTopicToGoalCreatesAndMoves) {
  set_graph(topic_node("t_x", "x"), "");
  const Json linked = ok("link_topic_to_goal", Json{{"topicNodeId", "t_x"}, {"goalName", "Alpha"}});
  EXPECT_EQ(read_file(sys("goals/Alpha.md")), "# Alpha\n\n> 0% | —\n");
  EXPECT_EQ(names(linked["nodes"], "id"), (std::vector<std::string>{"t_x", "g_Alpha"}));
  EXPECT_EQ(json::dump_compact(linked["edges"]),
            R"([{"id":"g2t_g_Alpha_t_x","from":"g_Alpha","to":"t_x","weight":1.0,"source":"user","confirmed":true}])");
  const Json log = *json::parse(read_file(sys("graph_log.json")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["action"]["action"], "create_edge");

  const Json moved = ok("link_topic_to_goal", Json{{"topicNodeId", "t_x"}, {"goalName", "Beta"}});
  EXPECT_EQ(edge_ids(moved), std::vector<std::string>{"g2t_g_Beta_t_x"});

  // Refused before anything is written: a goal name that is no file name, a missing topic.
  const std::string before = read_file(sys("graph.json"));
  EXPECT_EQ(err("link_topic_to_goal", Json{{"topicNodeId", "t_x"}, {"goalName", "../x"}}), "非法目标名: ../x");
  EXPECT_EQ(err("link_topic_to_goal", Json{{"topicNodeId", "t_q"}, {"goalName", "Gamma"}}), "主题节点 t_q 不存在");
  EXPECT_EQ(read_file(sys("graph.json")), before);
  EXPECT_FALSE(fs::exists(ws_.path() / ".system" / "x.md"));
  EXPECT_FALSE(fs::exists(sys("goals/Gamma.md")));

  // Undo takes back only the new edge.
  EXPECT_EQ(ok("undo_graph", Json::object())["edges"], Json::array());

  ok("link_topic_to_goal", Json{{"topicNodeId", "t_x"}, {"goalName", "Alpha"}});
  EXPECT_EQ(edge_ids(ok("unlink_topic_from_goal", Json{{"topicNodeId", "t_x"}})), std::vector<std::string>{});
  const std::string unlinked = read_file(sys("graph.json"));
  ok("unlink_topic_from_goal", Json{{"topicNodeId", "t_x"}});
  EXPECT_EQ(read_file(sys("graph.json")), unlinked);
}

// The commands are in the table of the program.
TEST_F(TopicCommands, ThroughTheProgram) {
  set_graph(topic_node("t_A", "A"), "");
  const auto r = run_invoke({"create_topic", json::dump_compact(Json{{"root", root()}, {"name", "A"}})});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto board = run_invoke({"get_goal_board", json::dump_compact(Json{{"root", root()}})});
  EXPECT_EQ(board.out, R"({"goals":[],"unassigned":[{"nodeId":"t_A","name":"A","recordCount":0,"weight":0.0}]})" "\n");
}

}  // namespace
}  // namespace tesselog::testing
