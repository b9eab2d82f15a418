#include <gtest/gtest.h>

#include <algorithm>

#include "graph/history.h"
#include "graph/placement.h"
#include "graph/store.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

class GraphCommands : public WorkspaceTest {
 protected:
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }
  void set_graph(const std::string& nodes, const std::string& edges) {
    write_file(sys("graph.json"), R"({"version":"","nodes":[)" + nodes + R"(],"edges":[)" + edges +
                                      R"(],"layout":{"algorithm":"simple","timestamp":""}})");
  }
  static Json record(const std::string& time, const Json& topics) {
    return Json{{"date", "2025-01-05"}, {"time", time},     {"title", "记" + time}, {"content", "正文"},
                {"ratings", {0, 0, 0, 0, 0}}, {"goal", nullptr}, {"topics", topics},     {"filename", ""}};
  }
  static bool links(const Json& graph, const std::string& from, const std::string& to) {
    for (const auto& e : graph["edges"]) {
      if (e["from"] == from && e["to"] == to) return true;
    }
    return false;
  }

  ScopedTz tz_{"UTC0"};
  clock::ScopedFixedClock clock_{sys_days{2025y / January / 5} + 15h};
};

constexpr const char* kTopics = R"({"type":"topic","id":"t_a","name":"A","x":80,"y":80},
                                   {"type":"topic","id":"t_b","name":"B","x":150,"y":150})";

TEST_F(GraphCommands, Arguments) {
  set_graph(kTopics, "");
  const std::string before = read_file(sys("graph.json"));
  const auto null_root = call("move_node", Json{{"root", nullptr}});
  ASSERT_FALSE(null_root);
  EXPECT_EQ(null_root.error().text(), "invalid args `root` for command `move_node`: invalid type: null, expected a string");
  for (const char* name : {"get_graph", "undo_graph", "redo_graph", "get_graph_insights"}) {
    const auto r = call(name, Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), std::string("invalid args `root` for command `") + name + "`: command " + name +
                             " missing required key root");
  }
  EXPECT_TRUE(err("move_node", Json{{"nodeId", "t_a"}, {"x", "1"}, {"y", 1}}).starts_with("invalid args `x` for command `move_node`: "));
  // Beyond the 32-bit range: refused before anything is written.
  EXPECT_TRUE(err("move_node", Json{{"nodeId", "t_a"}, {"x", 1e39}, {"y", 1}}).starts_with("invalid args `x` for command `move_node`: "));
  EXPECT_TRUE(err("move_node", Json{{"nodeId", "t_a"}, {"x", 1}, {"y", -1e39}}).starts_with("invalid args `y` for command `move_node`: "));
  EXPECT_TRUE(err("update_edge", Json{{"edge", {{"id", "e"}, {"from", "t_a"}, {"to", "t_b"}, {"weight", 1e39}}}})
                  .starts_with("invalid args `edge` for command `update_edge`: "));
  EXPECT_EQ(read_file(sys("graph.json")), before);
  EXPECT_FALSE(fs::exists(sys("graph_log.json")));

  const Json moved = ok("move_node", Json{{"nodeId", "t_a"}, {"x", 100}, {"y", 20.5}});
  EXPECT_EQ(json::dump_compact(moved["nodes"][0]), R"({"type":"topic","id":"t_a","name":"A","x":100.0,"y":20.5})");
  const Json linked = ok("update_edge", Json{{"edge", {{"id", "e1"}, {"from", "t_a"}, {"to", "t_b"}}}});
  EXPECT_EQ(json::dump_compact(linked["edges"]),
            R"([{"id":"e1","from":"t_a","to":"t_b","weight":1.0,"source":"llm","confirmed":false}])");
  EXPECT_EQ(json::dump_compact(ok("get_graph", Json::object())), json::dump_compact(linked));
}

TEST_F(GraphCommands, ReadingWritesNothing) {
  EXPECT_EQ(json::dump_compact(ok("get_graph", Json::object())),
            R"({"version":"","nodes":[],"edges":[],"layout":{"algorithm":"","timestamp":""}})");
  EXPECT_EQ(json::dump_compact(ok("get_graph_insights", Json::object())),
            R"({"pagerank":[],"communities":{"0":[]},"godNodes":[],"bridges":[]})");
  EXPECT_FALSE(fs::exists(ws_.path() / ".system"));
  const auto missing = call("get_graph_insights", Json{{"root", (ws_.path() / "none").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "路径不存在: " + (ws_.path() / "none").string());
}

// Saving records places their nodes while the graph is built, so opening the
// graph finds nothing to place and writes nothing; a position the user gave is
// kept, and a later record's node joins the placed ones without moving them.
TEST_F(GraphCommands, SavingPlacesNewNodesSoReadingWritesNothing) {
  ok("save_record", Json{{"record", record("09:00", {"写作", "阅读"})}});
  ok("save_record", Json{{"record", record("10:00", {"阅读"})}});
  ok("move_node", Json{{"nodeId", "t_写作"}, {"x", 33.5}, {"y", 47.25}});
  const std::string stored_text = read_file(sys("graph.json"));
  graph::Graph stored = graph::load_graph(ws_.path());
  ASSERT_GE(stored.nodes.size(), 4u);
  for (const auto& n : stored.nodes) EXPECT_FALSE(graph::is_unplaced(n)) << n.id();

  const Json g = ok("get_graph", Json::object());
  EXPECT_EQ(read_file(sys("graph.json")), stored_text);
  EXPECT_EQ(json::dump_compact(g), json::dump_compact(graph::graph_to_json(stored)));

  ok("save_record", Json{{"record", record("11:00", {"阅读"})}});
  const graph::Graph later = graph::load_graph(ws_.path());
  EXPECT_EQ(later.nodes.size(), stored.nodes.size() + 1);
  for (const auto& n : later.nodes) {
    EXPECT_FALSE(graph::is_unplaced(n)) << n.id();
    const auto same = std::find_if(stored.nodes.begin(), stored.nodes.end(), [&](const auto& m) { return m.id() == n.id(); });
    if (same != stored.nodes.end()) {
      EXPECT_EQ(std::pair(n.x(), n.y()), std::pair(same->x(), same->y())) << n.id();
    }
  }
}

// A graph file written before nodes were placed where the graph is built: its
// nodes at the place they were appended at (or with no position) get one of their
// own at the first read, stored once; a position the user gave is kept, and the
// next read writes nothing.
TEST_F(GraphCommands, AnOlderGraphFileIsPlacedAtTheFirstRead) {
  graph::Graph old;
  for (const std::string id : {"t_写作", "t_阅读", "r_20250105_0900"}) {
    const auto p = graph::node_position(id, old.nodes.size());
    old.nodes.push_back(graph::Node::Topic{id, id, p.x, p.y});
  }
  old.nodes.push_back(graph::Node::Topic{"t_origin", "origin", 0, 0});
  old.nodes.push_back(graph::Node::Topic{"t_dragged", "dragged", 33.5f, 47.25f});
  old.edges.push_back({"e1", "r_20250105_0900", "t_写作", 1.0f, graph::EdgeSource::Llm, false});
  ASSERT_TRUE(graph::save_graph(ws_.path(), old));

  const Json g = ok("get_graph", Json::object());
  const std::string placed = read_file(sys("graph.json"));
  const graph::Graph stored = graph::load_graph(ws_.path());
  EXPECT_EQ(json::dump_compact(g), json::dump_compact(graph::graph_to_json(stored)));
  for (const auto& n : stored.nodes) {
    EXPECT_FALSE(graph::is_unplaced(n)) << n.id();
    if (n.id() == "t_dragged") {
      EXPECT_EQ(std::pair(n.x(), n.y()), std::pair(33.5f, 47.25f));
    }
  }
  EXPECT_EQ(json::dump_compact(ok("get_graph", Json::object())), json::dump_compact(g));
  EXPECT_EQ(read_file(sys("graph.json")), placed);
}

TEST_F(GraphCommands, EdgeEditsRefreshTopicPagesAndUndoRuns) {
  set_graph(kTopics, "");
  write_file(sys("graph_log.json"), "[]");
  // Right after start the stack is empty whatever the log holds: saved unchanged.
  const Json undone = ok("undo_graph", Json::object());
  EXPECT_EQ(undone["version"], "2025-01-05T15:00:00+00:00");
  EXPECT_EQ(undone["nodes"].size(), 2u);

  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"delete_edge", Json{{"edgeId", "nothing"}}},
           {"update_edge", Json{{"edge", {"e1", "t_a", "t_b", 2, "user", true}}}},
           {"update_edge", Json{{"edge", {"e1", "t_a", "t_b", 2, "user", true}}}},
           {"delete_edge", Json{{"edgeId", "e1"}}}}) {
    fs::remove(sys("topics/_index.md"));
    ok(name, args);
    EXPECT_TRUE(fs::exists(sys("topics/_index.md"))) << name;
  }
  EXPECT_EQ(ok("get_metrics", Json::object())["graphEdits"], 2);
  EXPECT_EQ(ok("undo_graph", Json::object())["edges"].size(), 1u);  // the delete taken back
  EXPECT_EQ(ok("undo_graph", Json::object())["edges"].size(), 0u);
  EXPECT_EQ(ok("redo_graph", Json::object())["edges"][0]["source"], "user");
}

// Unlinking a record from a topic sticks: the next rebuild does not bring it back.
TEST_F(GraphCommands, UnlinkedRecordStaysUnclassified) {
  const std::string first = ok("save_record", Json{{"record", record("09:00", {"写作", "阅读"})}})["filename"];
  Json g = ok("get_graph", Json::object());
  ASSERT_TRUE(links(g, "r_20250105_0900", "t_写作"));
  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_写作"}});
  ok("save_record", Json{{"record", record("10:00", {"阅读"})}});
  g = ok("get_graph", Json::object());
  EXPECT_FALSE(links(g, "r_20250105_0900", "t_写作"));
  EXPECT_TRUE(links(g, "r_20250105_0900", "t_阅读"));
  EXPECT_TRUE(links(g, "r_20250105_1000", "t_阅读"));
  EXPECT_EQ(ok("read_record", Json{{"filename", first}})["topics"], Json::array({"阅读"}));

  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_阅读"}});
  ok("save_record", Json{{"record", record("11:00", Json::array())}});
  g = ok("get_graph", Json::object());
  EXPECT_FALSE(links(g, "r_20250105_0900", "t_阅读"));
  EXPECT_EQ(ok("read_record", Json{{"filename", first}})["topics"], Json::array());
  EXPECT_EQ(read_file(sys("record_topics.json")).find(first), std::string::npos);
}

// Deleting a record-topic link also takes the topic out of the record's entry in
// record_topics.json; undo brings both back, redo takes both away again, and a topic
// given to the record since stays through both.
TEST_F(GraphCommands, UndoAndRedoOfAnUnlinkCarryTheRecordsTopics) {
  const std::string first = ok("save_record", Json{{"record", record("09:00", {"写作", "推进器", "阅读"})}})["filename"];
  const auto topics = [&] { return ok("read_record", Json{{"filename", first}})["topics"]; };
  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_推进器"}});
  ASSERT_EQ(topics(), Json::array({"写作", "阅读"}));

  Json g = ok("undo_graph", Json::object());
  EXPECT_TRUE(links(g, "r_20250105_0900", "t_推进器"));
  EXPECT_EQ(topics(), Json::array({"写作", "推进器", "阅读"}));
  // The next rebuild reads the map: the link stays.
  ok("save_record", Json{{"record", record("10:00", {"写作"})}});
  EXPECT_TRUE(links(ok("get_graph", Json::object()), "r_20250105_0900", "t_推进器"));

  g = ok("redo_graph", Json::object());
  EXPECT_FALSE(links(g, "r_20250105_0900", "t_推进器"));
  EXPECT_EQ(topics(), Json::array({"写作", "阅读"}));
  ok("save_record", Json{{"record", record("11:00", {"写作"})}});
  EXPECT_FALSE(links(ok("get_graph", Json::object()), "r_20250105_0900", "t_推进器"));

  // The record edited meanwhile: its new topic is kept when the link comes back.
  Json edited = record("09:00", {"写作", "阅读", "新题"});
  edited["filename"] = first;
  ok("save_record", Json{{"record", edited}});
  ok("undo_graph", Json::object());
  EXPECT_EQ(topics(), Json::array({"写作", "推进器", "阅读", "新题"}));
}

// An undo never brings back a topic name that is gone. A topic renamed since the
// edit is renamed in the kept history too: the link and the record's entry come
// back under its new name, and no node of the old name appears, then or at the next
// rebuild. Renamed into another topic, the link comes back once. A topic deleted
// since stays deleted.
TEST_F(GraphCommands, UndoAfterARenameBringsBackTheTopicsNewName) {
  const std::string first = ok("save_record", Json{{"record", record("09:00", {"X", "阅读"})}})["filename"];
  const auto topics = [&] { return ok("read_record", Json{{"filename", first}})["topics"]; };
  const auto has_node = [](const Json& graph, const std::string& id) {
    return std::ranges::any_of(graph["nodes"], [&](const Json& n) { return n["id"] == id; });
  };
  const auto map_names = [&] { return json::parse(read_file(sys("record_topics.json")))->at(first); };
  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_X"}});
  ok("rename_topic", Json{{"oldName", "X"}, {"newName", "X3"}});
  Json g = ok("undo_graph", Json::object());
  EXPECT_TRUE(links(g, "r_20250105_0900", "t_X3"));
  EXPECT_FALSE(has_node(g, "t_X"));
  EXPECT_EQ(topics(), Json::array({"X3", "阅读"}));
  EXPECT_EQ(map_names(), Json::array({"X3", "阅读"}));
  ok("save_record", Json{{"record", record("10:00", Json::array())}});
  g = ok("get_graph", Json::object());
  EXPECT_FALSE(has_node(g, "t_X"));
  EXPECT_TRUE(links(g, "r_20250105_0900", "t_X3"));

  g = ok("redo_graph", Json::object());
  EXPECT_FALSE(links(g, "r_20250105_0900", "t_X3"));
  EXPECT_EQ(topics(), Json::array({"阅读"}));
  ok("undo_graph", Json::object());

  // Renamed into a topic the record also lists: one link, one entry.
  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_X3"}});
  ok("rename_topic", Json{{"oldName", "X3"}, {"newName", "阅读"}});
  g = ok("undo_graph", Json::object());
  EXPECT_EQ(std::ranges::count_if(g["edges"], [](const Json& e) { return e["from"] == "r_20250105_0900"; }), 1);
  EXPECT_FALSE(has_node(g, "t_X3"));
  EXPECT_EQ(topics(), Json::array({"阅读"}));

  // Deleted since: nothing of it comes back.
  ok("delete_edge", Json{{"edgeId", "e_r_20250105_0900_t_阅读"}});
  ok("delete_topic", Json{{"topicNodeId", "t_阅读"}});
  g = ok("undo_graph", Json::object());
  EXPECT_FALSE(has_node(g, "t_阅读"));
  EXPECT_EQ(topics(), Json::array());
  ok("save_record", Json{{"record", record("11:00", Json::array())}});
  EXPECT_FALSE(has_node(ok("get_graph", Json::object()), "t_阅读"));
}

// A goal renamed since an edit of its links: undo and redo act on the renamed node.
TEST_F(GraphCommands, UndoAfterAGoalRenameActsOnTheRenamedGoal) {
  ok("create_goal", Json{{"name", "G"}});
  ok("create_topic", Json{{"name", "T"}});
  ok("link_topic_to_goal", Json{{"topicNodeId", "t_T"}, {"goalName", "G"}});
  ok("rename_goal", Json{{"oldName", "G"}, {"newName", "H"}});
  ASSERT_TRUE(links(ok("get_graph", Json::object()), "g_H", "t_T"));
  Json g = ok("undo_graph", Json::object());
  EXPECT_FALSE(links(g, "g_H", "t_T"));
  g = ok("redo_graph", Json::object());
  EXPECT_TRUE(links(g, "g_H", "t_T"));
}

TEST_F(GraphCommands, InsightsOfTheWorkspaceGraph) {
  set_graph(R"({"type":"topic","id":"t_a","name":"A"},{"type":"topic","id":"t_b","name":"B"},
               {"type":"goal","id":"g_G","name":"G","progress":10},
               {"type":"record","id":"r_20250101_0900","date":"2025-01-01","time":"09:00","title":""},
               {"type":"record","id":"r_20250102_1000","date":"2025-01-02","time":"10:00","title":"周报"},
               {"type":"topic","id":"t_c","name":"C"})",
            R"(["1","g_G","t_a"],["2","g_G","t_b"],["3","r_20250101_0900","t_a"],["4","r_20250102_1000","t_a"],
               ["5","r_20250102_1000","t_b"],["6","t_a","t_b"],["7","r_20250101_0900","g_G"],["8","t_c","t_zzz"],
               ["9","t_c","t_c"])");
  const std::string before = read_file(sys("graph.json"));
  const std::string reply = json::dump_compact(ok("get_graph_insights", Json::object()));
  EXPECT_TRUE(reply.starts_with(R"({"pagerank":[{"id":"t_a","label":"A","nodeType":"topic","score":0.26899506968848175,"degree":4},)"))
      << reply;
  EXPECT_TRUE(reply.ends_with(R"("bridges":[{"id":"t_a","label":"A","nodeType":"topic","communitiesLinked":2},{"id":"t_b","label":"B","nodeType":"topic","communitiesLinked":2},{"id":"g_G","label":"G","nodeType":"goal","communitiesLinked":2},{"id":"r_20250101_0900","label":"2025-01-01 09:00","nodeType":"record","communitiesLinked":2}]})"))
      << reply;
  EXPECT_EQ(read_file(sys("graph.json")), before);
}


// The descriptors this process holds on `folder` (or on it removed).
int handles_on(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = fs::read_symlink(e.path(), ec).string();
    if (!ec && (target == folder.string() || target == folder.string() + " (deleted)")) ++n;
  }
  return n;
}

// A graph edit history holds its folder's handle (one) while it is kept: a folder
// removed is let go of at the next command of any kind, not only at the next edit;
// a folder moved keeps its history, undone from where it is now, until the
// histories of as many other folders as are kept push it out.
TEST_F(GraphCommands, AHistoryLetsGoOfItsFolder) {
  TempDir base;
  const auto seed_at = [&](const fs::path& root) {
    fs::create_directories(root / ".system");
    write_file(root / ".system" / "graph.json", R"({"version":"","nodes":[)" + std::string(kTopics) +
                                                    R"(],"edges":[],"layout":{"algorithm":"simple","timestamp":""}})");
  };
  const auto move_in = [&](const fs::path& root) {
    return call("move_node", Json{{"root", root.string()}, {"nodeId", "t_a"}, {"x", 1}, {"y", 1}});
  };
  const fs::path at = base.path() / "ws";
  const fs::path moved = base.path() / "moved";

  seed_at(at);
  ASSERT_TRUE(move_in(at));
  EXPECT_EQ(handles_on(at), 1);
  fs::remove_all(at);
  ASSERT_TRUE(call("read_recent_workspaces", Json::object()));
  EXPECT_EQ(handles_on(at), 0);

  seed_at(at);
  ASSERT_TRUE(move_in(at));
  fs::rename(at, moved);
  ASSERT_TRUE(call("read_recent_workspaces", Json::object()));
  EXPECT_EQ(handles_on(moved), 1);
  const auto undone = call("undo_graph", Json{{"root", moved.string()}});
  ASSERT_TRUE(undone);
  EXPECT_EQ((*undone)["nodes"][0]["x"], 80.0);
  EXPECT_EQ(handles_on(moved), 1);  // its redo needs it still

  for (std::size_t i = 0; i < graph::EditHistories::kDefaultBound; ++i) {
    const fs::path other = base.path() / ("other" + std::to_string(i));
    seed_at(other);
    ASSERT_TRUE(move_in(other));
  }
  EXPECT_EQ(handles_on(moved), 0);
  const auto redone = call("redo_graph", Json{{"root", moved.string()}});
  ASSERT_TRUE(redone);
  EXPECT_EQ((*redone)["nodes"][0]["x"], 80.0);  // nothing kept to redo
}

}  // namespace
}  // namespace tesselog::testing
