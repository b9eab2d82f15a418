/*
 * Tests of the graph rebuild through the use case that loads, rebuilds and saves it. Each test
 * gets a fresh workspace folder, writes a record-topic map or a starting graph there, rebuilds
 * from hand-made records and goals, and checks the returned graph by node and edge ids in list
 * order. One test drives the compact rebuild with a topic lookup function and compares it with the
 * map-driven one. Others check that places survive, that new nodes keep the least gap, and that a
 * failed save is reported.
 */
#include "derived/rebuild.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <gtest/gtest.h>

#include "graph/placement.h"
#include "graph/store.h"
#include "storage/faults.h"
#include "storage/store.h"
#include "topic_map/record_topic_map.h"
#include "support/test_support.h"
#include "usecases/follow_ups.h"

namespace tesselog::derived {
namespace {

using namespace graph;

using testing::TempDir;

// Every record gets "t" as its third field; PositionsAndOrder expects it as the record node's
// title for a.md, whose file name gives no slug.
journal::Record rec(std::string date, std::string time, std::optional<std::string> goal, std::string filename,
                    std::vector<std::string> topics = {}) {
  return journal::Record{std::move(date), std::move(time), "t", "", {}, std::move(goal), std::move(topics),
                         std::move(filename)};
}

// Progress defaults to 0, so a second rebuild with goal("G") resets a goal that had other
// progress.
goals::Goal goal(std::string name, std::uint8_t progress = 0) { return goals::Goal{std::move(name), progress, "", {}}; }

// The first edge with this id in list order, or null; callers dereference it only where the edge
// must exist.
const Edge* edge(const Graph& g, std::string_view id) {
  for (const auto& e : g.edges) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Ids in list order, so an expected vector checks order as well as membership.
std::vector<std::string> node_ids(const Graph& g) {
  std::vector<std::string> ids;
  for (const auto& n : g.nodes) ids.push_back(n.id());
  return ids;
}

std::vector<std::string> edge_ids(const Graph& g) {
  std::vector<std::string> ids;
  for (const auto& e : g.edges) ids.push_back(e.id);
  return ids;
}

// Each test owns its own temporary root, so the stored graph and the topic map start absent.
class Rebuild : public ::testing::Test {
 protected:
  // Records 1..n of goal G, each assigned topic T through record_topics.json.
  std::vector<journal::Record> records_of_g(int n) {
    std::vector<journal::Record> out;
    topic_map::RecordTopics map;
    // Days are written as "0" plus one digit, so n must stay below 10; the dates differ, so each
    // record gets its own node r_2025010N_0900.
    for (int i = 1; i <= n; ++i) {
      const std::string file = "2025-01-0" + std::to_string(i) + "-r.md";
      // Records carry goal G but no topics of their own: T reaches them only through the map.
      out.push_back(rec("2025-01-0" + std::to_string(i), "09:00", "G", file));
      map[file] = {"T"};
    }
    // EXPECT rather than ASSERT: gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(topic_map::RecordTopicMap(root()).write(map));
    return out;
  }
  Graph rebuild(const std::vector<journal::Record>& records, const std::vector<goals::Goal>& goals) {
    auto g = usecases::rebuild_graph_from_records(root(), records, goals);
    // On failure the test is marked failed and an empty graph comes back, so later lookups find
    // nothing rather than crash.
    EXPECT_TRUE(g) << g.error();
    return g ? *g : Graph{};
  }
  // Replaces one edge in the stored graph.
  void set_edge(const Edge& e) {
    // The edge goes through the stored graph, so the next rebuild loads it as a surviving edge.
    auto g = load_graph(root());
    upsert_edge(g, e);
    ASSERT_TRUE(save_graph(root(), g));
  }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

TEST_F(Rebuild, GoalTopicWeightsCountCoOccurrence) {
  // Three records each pair G with T, so the goal–topic edge is weighted 3; the record–goal edge
  // is confirmed "user" at weight 1 and the record–topic edge unconfirmed "llm".
  auto g = rebuild(records_of_g(3), {goal("G", 40)});
  const Edge* w = edge(g, "g2t_g_G_t_T");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(*w, (Edge{"g2t_g_G_t_T", "g_G", "t_T", 3.0f, EdgeSource::Llm, false}));
  EXPECT_EQ(find_node(g, "g_G")->as<Node::Goal>()->progress, 40);
  EXPECT_EQ(*edge(g, "e_r_20250101_0900_g_G"), (Edge{"e_r_20250101_0900_g_G", "r_20250101_0900", "g_G", 1.0f,
                                                      EdgeSource::User, true}));
  EXPECT_EQ(*edge(g, "e_r_20250101_0900_t_T"), (Edge{"e_r_20250101_0900_t_T", "r_20250101_0900", "t_T", 1.0f,
                                                      EdgeSource::Llm, false}));

  // The g2t edge already exists, so its weight is set to the new count, 4, instead of a second
  // edge being appended.
  g = rebuild(records_of_g(4), {goal("G")});
  EXPECT_EQ(edge(g, "g2t_g_G_t_T")->weight, 4.0f);

  // A confirmed "user" goal–topic edge keeps its weight; an unconfirmed one gets the
  // count and stays "user".
  set_edge({"g2t_g_G_t_T", "g_G", "t_T", 9.0f, EdgeSource::User, true});
  // A confirmed "user" g2t edge is skipped, so 9 survives even though the count is 4.
  g = rebuild(records_of_g(4), {goal("G")});
  EXPECT_EQ(*edge(g, "g2t_g_G_t_T"), (Edge{"g2t_g_G_t_T", "g_G", "t_T", 9.0f, EdgeSource::User, true}));
  set_edge({"g2t_g_G_t_T", "g_G", "t_T", 9.0f, EdgeSource::User, false});
  // An unconfirmed one is found by its ends and only its weight changes, so the source stays User.
  g = rebuild(records_of_g(2), {goal("G")});
  EXPECT_EQ(*edge(g, "g2t_g_G_t_T"), (Edge{"g2t_g_G_t_T", "g_G", "t_T", 2.0f, EdgeSource::User, false}));
}

TEST_F(Rebuild, GoalsLinkByTheNameBeforeTheSlash) {
  const std::vector<journal::Record> records = {
      rec("2025-01-01", "09:00", "G/章节", "a.md", {"T"}),
      rec("2025-01-02", "09:00", "H", "b.md", {"T"}),  // no goal file for H
      rec("2025-01-03", "09:00", " G", "c.md", {"T"}),  // the name is not trimmed: g_G all the same
  };
  auto g = rebuild(records, {goal("G")});
  EXPECT_NE(edge(g, "e_r_20250101_0900_g_G"), nullptr);
  // Goal nodes come only from the goal list, so a record naming H makes no node and no edge.
  EXPECT_EQ(find_node(g, "g_H"), nullptr);
  EXPECT_EQ(edge(g, "e_r_20250102_0900_g_H"), nullptr);
  EXPECT_NE(edge(g, "e_r_20250103_0900_g_G"), nullptr);
  EXPECT_EQ(edge(g, "g2t_g_G_t_T")->weight, 2.0f);  // H's record counts for nothing
}

TEST_F(Rebuild, RecordTopicEdges) {
  // Map topics T, U come first, then the record's own U, T, "A B", "A_B"; repeated names are
  // dropped, leaving T, U, "A B", "A_B".
  ASSERT_TRUE(topic_map::RecordTopicMap(root()).write({{"a.md", {"T", "U"}}}));
  auto record = rec("2025-01-01", "09:00", "G", "a.md", {"U", "T", "A B", "A_B"});
  rebuild({record}, {goal("G")});
  // Confirmed, so the rebuild skips it and weight 5 remains.
  set_edge({"e_r_20250101_0900_t_T", "r_20250101_0900", "t_T", 5.0f, EdgeSource::User, true});
  // Unconfirmed, so the rebuild's edge of the same id replaces it whole: back to "llm", weight 1.
  set_edge({"e_r_20250101_0900_t_U", "r_20250101_0900", "t_U", 5.0f, EdgeSource::User, false});
  {
    auto g = load_graph(root());
    // Topic nodes and every edge with a topic end survive the rebuild, even when no record still
    // names that topic.
    ensure_topic_node(g, "old");
    ASSERT_TRUE(save_graph(root(), g));
    set_edge({"e_r_20250101_0900_t_old", "r_20250101_0900", "t_old", 1.0f, EdgeSource::Llm, false});
  }

  auto g = rebuild({record}, {goal("G")});
  EXPECT_EQ(edge(g, "e_r_20250101_0900_t_T")->weight, 5.0f);  // confirmed: untouched
  EXPECT_EQ(*edge(g, "e_r_20250101_0900_t_U"),
            (Edge{"e_r_20250101_0900_t_U", "r_20250101_0900", "t_U", 1.0f, EdgeSource::Llm, false}));
  EXPECT_NE(edge(g, "e_r_20250101_0900_t_old"), nullptr);  // a topic no longer listed keeps its edge
  // A name in both lists counts once; two names with one id are both counted.
  EXPECT_EQ(edge(g, "g2t_g_G_t_T")->weight, 1.0f);
  EXPECT_EQ(edge(g, "g2t_g_G_t_U")->weight, 1.0f);
  // "A B" and "A_B" resolve to the same node t_A_B, so the pair is counted twice; the second
  // record edge has the same id and replaces the first, leaving one edge.
  EXPECT_EQ(edge(g, "g2t_g_G_t_A_B")->weight, 2.0f);
  int ab_edges = 0;
  for (const auto& e : g.edges) ab_edges += e.from == "r_20250101_0900" && e.to == "t_A_B";
  EXPECT_EQ(ab_edges, 1);
}

TEST_F(Rebuild, PositionsAndOrder) {
  // Starting graph: the rebuild drops e_r_…_g_G and e_x (no topic end) with the record and goal
  // nodes, keeping t_A, t_B, e_t_A_t_B and e_r_…_t_A in their places.
  Graph start;
  start.nodes.push_back(Node::Record{"r_20250101_0900", "2025-01-01", "09:00", "old", 5, 5});
  start.nodes.push_back(Node::Topic{"t_A", "A", 300, 400});
  start.nodes.push_back(Node::Goal{"g_G", "G", 10, 1, 1});
  start.nodes.push_back(Node::Topic{"t_B", "B", 301, 401});
  start.edges.push_back({"e_r_20250101_0900_g_G", "r_20250101_0900", "g_G", 1, EdgeSource::User, true});
  start.edges.push_back({"e_t_A_t_B", "t_A", "t_B", 1, EdgeSource::User, true});
  start.edges.push_back({"e_x", "g_G", "r_20250101_0900", 1, EdgeSource::Llm, false});
  start.edges.push_back({"e_r_20250101_0900_t_A", "r_20250101_0900", "t_A", 1, EdgeSource::Llm, false});
  ASSERT_TRUE(save_graph(root(), start));

  // The second record's empty goal matches no goal node, so it gets no goal edge and adds no
  // goal–topic count.
  auto g = rebuild({rec("2025-01-01", "09:00", "G", "a.md", {"C", "A"}), rec("2025-01-02", "10:00", "", "b.md", {"D"})},
                   {goal("G", 50), goal("H")});
  // Surviving topics first, then goals in list order, then each record followed by the topics it
  // adds.
  EXPECT_EQ(node_ids(g), (std::vector<std::string>{"t_A", "t_B", "g_G", "g_H", "r_20250101_0900", "t_C",
                                                   "r_20250102_1000", "t_D"}));
  // The record–goal edge is appended after the surviving edges; the unconfirmed e_r_…_t_A is
  // replaced in place; goal–topic edges come last in the order their pairs were first counted (C
  // before A).
  EXPECT_EQ(edge_ids(g), (std::vector<std::string>{"e_t_A_t_B", "e_r_20250101_0900_t_A", "e_r_20250101_0900_g_G",
                                                   "e_r_20250101_0900_t_C", "e_r_20250102_1000_t_D", "g2t_g_G_t_C",
                                                   "g2t_g_G_t_A"}));
  EXPECT_EQ(g.nodes[0].x(), 300.0f);  // topics keep their place
  EXPECT_EQ(g.nodes[0].y(), 400.0f);
  // Goal and record nodes made again keep the place they had; new nodes are
  // placed by the rebuild itself, so nothing is left for the next read to place.
  EXPECT_EQ(std::pair(g.nodes[2].x(), g.nodes[2].y()), std::pair(1.0f, 1.0f));
  EXPECT_EQ(std::pair(g.nodes[4].x(), g.nodes[4].y()), std::pair(5.0f, 5.0f));
  EXPECT_EQ(std::pair(g.nodes[1].x(), g.nodes[1].y()), std::pair(301.0f, 401.0f));
  for (const auto& n : g.nodes) EXPECT_FALSE(is_unplaced(n)) << n.id();
  // The graph returned equals the one saved and loaded back.
  EXPECT_EQ(load_graph(root()), g);
  // The old title "old" is overwritten from the record.
  EXPECT_EQ(g.nodes[4].as<Node::Record>()->title, "t");
}

// The stored topics looked up one record at a time make the graph the map makes.
TEST_F(Rebuild, TopicsLookedUpMakeTheGraphTheMapMakes) {
  const std::vector<journal::Record> records = {
      rec("2025-01-01", "09:00", "G", "a.md", {"C", "A"}), rec("2025-01-02", "10:00", std::nullopt, "b.md", {"D"}),
      rec("2025-01-03", "11:00", "H/x", "c.md"), rec("2025-01-03", "11:00", "G", "d.md", {"A"})};
  // a.md's "A" twice counts once; z.md names no record, so no t_F is made.
  const topic_map::RecordTopics assigned = {{"a.md", {"A", "B", "A"}}, {"c.md", {"E"}}, {"z.md", {"F"}}};
  const std::vector<goals::Goal> goals = {goal("G", 10), goal("H")};
  const RecordWalk walk = [&](const std::function<void(const journal::Record&)>& use) {
    for (const auto& r : records) use(r);
  };
  Graph start;
  start.nodes.push_back(Node::Topic{"t_A", "A", 300, 400});
  start.nodes.push_back(Node::Record{"r_20250101_0900", "2025-01-01", "09:00", "old", 5, 5});
  start.edges.push_back({"e_r_20250101_0900_t_A", "r_20250101_0900", "t_A", 1, EdgeSource::User, true});
  // This unconfirmed "llm" g2t edge gets G–A's count, 2 (a.md and d.md).
  start.edges.push_back({"g2t_g_G_t_A", "g_G", "t_A", 7, EdgeSource::Llm, false});

  CompactGraph by_map = compact_graph(start);
  rebuild_graph(by_map, walk, goals, assigned);
  CompactGraph looked_up = compact_graph(start);
  // The names live in `assigned`, which outlasts the rebuild, as the lookup rule requires.
  rebuild_graph(looked_up, walk, goals, [&](std::string_view name, const std::function<void(std::string_view)>& take) {
    if (const auto it = assigned.find(std::string(name)); it != assigned.end()) {
      for (const auto& t : it->second) take(t);
    }
  });
  EXPECT_EQ(plain_graph(looked_up), plain_graph(by_map));
  // The assigned topics are in it (and the map's entry of no record is not).
  const auto ids = node_ids(plain_graph(by_map));
  for (const char* id : {"t_B", "t_E"}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "t_F"), ids.end());
}

// A node made again takes the place of the first placed node of its id, whatever
// the order of the ids (a hand-edited graph may give one twice).
TEST_F(Rebuild, AnIdGivenTwiceKeepsItsFirstPlace) {
  Graph start;
  // This (0,0) entry is skipped as unplaced, so the expected (7,8) comes from the next entry of
  // the id.
  start.nodes.push_back(Node::Record{"r_20250102_1000", "2025-01-02", "10:00", "unplaced", 0, 0});
  start.nodes.push_back(Node::Record{"r_20250102_1000", "2025-01-02", "10:00", "first", 7, 8});
  start.nodes.push_back(Node::Goal{"g_G", "G", 0, 3, 4});
  start.nodes.push_back(Node::Record{"r_20250101_0900", "2025-01-01", "09:00", "first", 5, 6});
  start.nodes.push_back(Node::Record{"r_20250102_1000", "2025-01-02", "10:00", "second", 9, 9});
  start.nodes.push_back(Node::Record{"r_20250101_0900", "2025-01-01", "09:00", "second", 1, 2});
  ASSERT_TRUE(save_graph(root(), start));

  auto g = rebuild({rec("2025-01-01", "09:00", "G", "a.md"), rec("2025-01-02", "10:00", "G", "b.md")}, {goal("G")});
  // No topics are named, so only the goal and the records made again remain, in walk order.
  ASSERT_EQ(node_ids(g), (std::vector<std::string>{"g_G", "r_20250101_0900", "r_20250102_1000"}));
  EXPECT_EQ(std::pair(g.nodes[0].x(), g.nodes[0].y()), std::pair(3.0f, 4.0f));
  EXPECT_EQ(std::pair(g.nodes[1].x(), g.nodes[1].y()), std::pair(5.0f, 6.0f));
  EXPECT_EQ(std::pair(g.nodes[2].x(), g.nodes[2].y()), std::pair(7.0f, 8.0f));
}

// Three weeks of records under a few goals and topics, as a catch-up finds them:
// rebuilt from nothing, then again with a week more, no two nodes lie closer than
// the least gap (50) — the new nodes of the second rebuild included.
TEST_F(Rebuild, EveryRebuildKeepsTheGapBetweenNodes) {
  const std::vector<std::string> goals{"科研", "写作", "家务"};
  std::vector<journal::Record> records;
  auto add_days = [&](int from, int to) {
    for (int d = from; d < to; ++d) {
      // Days below 10 are padded to two digits so the dates parse as YYYY-MM-DD.
      const std::string date = "2025-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
      const std::string& goal_name = goals[d % goals.size()];
      records.push_back(rec(date, "09:00", goal_name, date + "-a.md", {goal_name + "主题" + std::to_string(d % 4)}));
      records.push_back(rec(date, "14:00", std::nullopt, date + "-b.md", {"杂项", "主题" + std::to_string(d % 5)}));
    }
  };
  const auto close_pairs = [](const Graph& g) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      for (std::size_t j = i + 1; j < g.nodes.size(); ++j) {
        // The 0.01 slack keeps float rounding of an exact 50 gap from counting as too close.
        if (std::hypot(g.nodes[i].x() - g.nodes[j].x(), g.nodes[i].y() - g.nodes[j].y()) < 50 - 0.01) {
          out.push_back(g.nodes[i].id() + " / " + g.nodes[j].id());
        }
      }
    }
    return out;
  };
  std::vector<goals::Goal> goal_list;
  for (const auto& name : goals) goal_list.push_back(goal(name));
  add_days(1, 11);
  const Graph first = rebuild(records, goal_list);
  EXPECT_EQ(close_pairs(first), std::vector<std::string>{});
  // The second rebuild loads the first graph from the same root, so old nodes keep their places
  // and new ones must fit between them.
  add_days(11, 18);
  const Graph second = rebuild(records, goal_list);
  EXPECT_EQ(close_pairs(second), std::vector<std::string>{});
}

TEST_F(Rebuild, EmptyWindowKeepsOnlyTopics) {
  ASSERT_TRUE(topic_map::RecordTopicMap(root()).write({{"a.md", {"T"}}}));
  // Both records share one node; the map gives T and the second record adds its own U.
  rebuild({rec("2025-01-01", "09:00", "G", "a.md"), rec("2025-01-01", "09:00", "G", "a.md", {"U"})}, {goal("G")});
  set_edge({"e_t_T_t_U", "t_T", "t_U", 1, EdgeSource::User, true});

  auto g = rebuild({}, {});
  // With no records or goals, only topic nodes remain.
  EXPECT_EQ(node_ids(g), (std::vector<std::string>{"t_T", "t_U"}));
  // The record–topic edges survive the rebuild but lose their record node; the save drops them,
  // leaving the topic–topic edge.
  EXPECT_EQ(edge_ids(g), (std::vector<std::string>{"e_t_T_t_U"}));
}

TEST_F(Rebuild, SaveErrorsAreAnswered) {
  // The graph's write fails where it is created: the step's number is learnt from
  // the same rebuild in a scratch folder.
  storage::faults::Scope faults;
  {
    TempDir scratch;
    // Steps are counted in a scratch folder; a rebuild with no inputs in an equally empty root is
    // expected to take the same steps in the same order.
    faults.open(scratch.path());
    faults->count_steps();
    ASSERT_TRUE(usecases::rebuild_graph_from_records(scratch.path(), {}, {}));
    const auto steps = faults->steps_taken();
    const auto graph_file = storage::graph_path(scratch.path());
    const auto at = std::ranges::find_if(steps, [&](const storage::faults::StepTaken& s) {
      return s.step == storage::faults::Step::Create && s.target == graph_file;
    });
    ASSERT_NE(at, steps.end());
    // The step's zero-based place plus one selects the creation of graph.json.
    faults->fail_nth_step(static_cast<std::uint64_t>(at - steps.begin()) + 1, ENOSPC);
  }
  auto g = usecases::rebuild_graph_from_records(root(), {}, {});
  ASSERT_FALSE(g);
  // The error comes back as a message with this prefix rather than as a thrown exception.
  EXPECT_TRUE(g.error().message.starts_with("写入 graph.json 失败: ")) << g.error();
}

}  // namespace
}  // namespace tesselog::derived
