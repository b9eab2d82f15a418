/*
 * Tests the graph insights computation against a fixed golden reply, against edge cases (an empty
 * graph, isolated nodes, fewer than three nodes, repeated ids, self-loops, ties past ten), and
 * against `reference`, a literal re-run of the algorithm with text-keyed maps, on random graphs.
 * `reply` checks that four outputs agree before returning the text: the direct text writer, the
 * tree's compact dump, the computation over views of the graph's text, and the command answer.
 * `reference` must equal the indexed result field for field, with scores compared exactly.
 */
#include "graph/insights.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

namespace tesselog::graph {
namespace {

// Node builders with every count left at zero; only ids, labels and kinds feed the insights.
Node topic(const std::string& id, const std::string& name) { return Node::Topic{id, name, 0, 0}; }
Node goal(const std::string& id, const std::string& name) { return Node::Goal{id, name, 0, 0, 0}; }
Node record(const std::string& id, const std::string& date, const std::string& time, const std::string& title) {
  return Node::Record{id, date, time, title, 0, 0};
}
// The edge id is built from both ends, so repeated edges share one id; the insights read only the
// ends.
Edge edge(const std::string& from, const std::string& to) { return Edge{"e_" + from + "_" + to, from, to}; }

// The reply as written straight to text, which must be the tree's compact form.
std::string reply(const Graph& g) {
  const auto in = compute_graph_insights(g);
  const std::string text = graph_insights_text(in);
  // The text writer must give byte for byte the compact dump of the tree form.
  EXPECT_EQ(text, json::dump_compact(graph_insights_to_json(in)));
  // From the graph's text (views, no model): the same insights.
  const std::string text_form = *graph_text(g, true);
  // `viewed` proves the callback ran, since an `EXPECT_EQ` inside a callback that never runs would
  // check nothing.
  bool viewed = false;
  read_graph_views(text_form, [&](std::span<const TextNode> nodes, std::span<const TextEdge> edges) {
    viewed = true;
    EXPECT_EQ(compute_graph_insights(nodes, edges), in);
  });
  EXPECT_TRUE(viewed);
  // The command's answer carries the same bytes.
  const json::Json answer = graph_insights_reply(in);
  // The answer must hold the written text as raw JSON, not a rebuilt tree, and dump to the same
  // bytes.
  EXPECT_TRUE(json::is_raw_json(answer));
  EXPECT_EQ(json::dump_compact(answer), text);
  return text;
}

TEST(GraphInsights, GoldenSixNodes) {
  Graph g;
  g.nodes = {topic("t_a", "A"),
             topic("t_b", "B"),
             goal("g_G", "G"),
             record("r_20250101_0900", "2025-01-01", "09:00", ""),
             record("r_20250102_1000", "2025-01-02", "10:00", "周报"),
             topic("t_c", "C")};
  // t_c's edge to t_zzz gives it one neighbour that is not a node, and its self-loop adds nothing.
  // Its rank takes nothing from t_zzz, which has no rank, so it stays at 0.15/6 = 0.025 until
  // normalising lifts it to 0.0291….
  g.edges = {edge("g_G", "t_a"),
             edge("g_G", "t_b"),
             edge("r_20250101_0900", "t_a"),
             edge("r_20250102_1000", "t_a"),
             edge("r_20250102_1000", "t_b"),
             edge("t_a", "t_b"),
             edge("r_20250101_0900", "g_G"),
             edge("t_c", "t_zzz"),
             edge("t_c", "t_c")};
  // Communities: n = 6 gives k = 2 and cap = 3. Seed t_a takes t_a, then t_b, then r_20250102_1000
  // from its stack, and the cap stops it. Seed g_G takes g_G and r_20250101_0900. t_c arrives
  // after k communities exist, so it joins community 0. Four nodes see both communities;
  // r_20250102_1000 sees only 0.
  EXPECT_EQ(
      reply(g),
      R"({"pagerank":[{"id":"t_a","label":"A","nodeType":"topic","score":0.26899506968848175,"degree":4},{"id":"t_b","label":"B","nodeType":"topic","score":0.20622209623697826,"degree":3},{"id":"g_G","label":"G","nodeType":"goal","score":0.20622209623697826,"degree":3},{"id":"r_20250101_0900","label":"2025-01-01 09:00","nodeType":"record","score":0.1447172621226644,"degree":2},{"id":"r_20250102_1000","label":"周报","nodeType":"record","score":0.1447172621226644,"degree":2},{"id":"t_c","label":"C","nodeType":"topic","score":0.029126213592233018,"degree":1}],"communities":{"0":["r_20250102_1000","t_a","t_b","t_c"],"1":["g_G","r_20250101_0900"]},"godNodes":[{"id":"t_a","label":"A","nodeType":"topic","score":4.0,"degree":4},{"id":"t_b","label":"B","nodeType":"topic","score":3.0,"degree":3},{"id":"g_G","label":"G","nodeType":"goal","score":3.0,"degree":3},{"id":"r_20250101_0900","label":"2025-01-01 09:00","nodeType":"record","score":2.0,"degree":2},{"id":"r_20250102_1000","label":"周报","nodeType":"record","score":2.0,"degree":2},{"id":"t_c","label":"C","nodeType":"topic","score":1.0,"degree":1}],"bridges":[{"id":"t_a","label":"A","nodeType":"topic","communitiesLinked":2},{"id":"t_b","label":"B","nodeType":"topic","communitiesLinked":2},{"id":"g_G","label":"G","nodeType":"goal","communitiesLinked":2},{"id":"r_20250101_0900","label":"2025-01-01 09:00","nodeType":"record","communitiesLinked":2}]})");

  // The value form: the same content, keys in byte order.
  const std::string value = graph_insights_to_json_value(compute_graph_insights(g)).dump();
  EXPECT_TRUE(value.starts_with(R"({"bridges":[{"communitiesLinked":2,"id":"t_a","label":"A","nodeType":"topic"},)")) << value;
  EXPECT_NE(value.find(R"("communities":{"0":["r_20250102_1000","t_a","t_b","t_c"],"1":["g_G","r_20250101_0900"]},"godNodes":[{"degree":4,"id":"t_a","label":"A","nodeType":"topic","score":4.0},)"), std::string::npos) << value;
}

TEST(GraphInsights, EmptyAndIsolated) {
  // With fewer than three nodes there is always one community, so even an empty graph answers
  // `"0":[]`.
  EXPECT_EQ(reply(Graph{}), R"({"pagerank":[],"communities":{"0":[]},"godNodes":[],"bridges":[]})");

  Graph nine;
  for (int i = 1; i <= 9; ++i) nine.nodes.push_back(topic("n" + std::to_string(i), "N"));
  const auto in = compute_graph_insights(nine);
  // The same recipe the computation follows, not 1/9.
  double r = 1.0 / 9;
  // Each round overwrites `r` with the no-neighbour value, and nine in-order additions reproduce
  // the normalising sum, so the quotient matches bit for bit (0.11111111111111113, not 1/9).
  for (int i = 0; i < 20; ++i) r = 0.85 * 0.0 + (1.0 - 0.85) / 9;
  double sum = 0;
  for (int i = 0; i < 9; ++i) sum += r;
  ASSERT_EQ(in.pagerank.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(in.pagerank[i].id, "n" + std::to_string(i + 1));
    EXPECT_EQ(in.pagerank[i].score, r / sum);
    EXPECT_EQ(in.pagerank[i].degree, std::nullopt);
  }
  EXPECT_EQ(json::dump_compact(graph_insights_to_json(in)["pagerank"][0]),
            R"({"id":"n1","label":"N","nodeType":"topic","score":0.11111111111111113})");
  // n = 9 gives k = 3 and cap = 3. With every degree at 0, n1, n2 and n3 each seed a one-node
  // community. The remaining six arrive once c = 3, and 3 % 3 puts them in community 0.
  EXPECT_EQ(json::dump_compact(graph_insights_to_json(in)["communities"]),
            R"({"0":["n1","n4","n5","n6","n7","n8","n9"],"1":["n2"],"2":["n3"]})");
  EXPECT_TRUE(in.god_nodes.empty());
  EXPECT_TRUE(in.bridges.empty());

  Graph three;
  three.nodes = {topic("a", "a"), topic("b", "b"), topic("c", "c")};
  // n = 3 gives k = 2 and cap = 1: a and b seed communities 0 and 1, and c falls to 2 % 2 = 0.
  EXPECT_EQ(json::dump_compact(graph_insights_to_json(compute_graph_insights(three))["communities"]),
            R"({"0":["a","c"],"1":["b"]})");

  // Fewer than three nodes: one community in node-list order, unsorted.
  Graph two;
  two.nodes = {topic("z", "z"), topic("a", "a")};
  two.edges = {edge("z", "a")};
  const auto in2 = compute_graph_insights(two);
  // Node-list order, not byte order; every end is in community 0, so no bridges.
  EXPECT_EQ(in2.communities, (std::vector<std::vector<std::string>>{{"z", "a"}}));
  EXPECT_TRUE(in2.bridges.empty());
}

TEST(GraphInsights, DuplicatesLoopsAndTopTen) {
  Graph g;
  g.nodes = {topic("x", "first"), topic("y", "Y"), goal("x", "second")};
  g.edges = {edge("x", "y"), edge("y", "x"), edge("x", "y"), edge("x", "x")};
  const auto in = compute_graph_insights(g);
  ASSERT_EQ(in.pagerank.size(), 2u);  // one entry per distinct id
  const auto& px = in.pagerank[0].id == "x" ? in.pagerank[0] : in.pagerank[1];
  EXPECT_EQ(px.label, "second");  // the later node's label and kind
  EXPECT_EQ(px.node_type, "goal");
  ASSERT_EQ(in.god_nodes.size(), 3u);  // each entry of the list counts
  EXPECT_EQ(in.god_nodes[0].id, "x");
  EXPECT_EQ(in.god_nodes[0].label, "second");
  EXPECT_EQ(in.god_nodes[2].id, "x");
  // Repeated x–y edges collapse and the self-loop is dropped, so x has one neighbour.
  EXPECT_EQ(in.god_nodes[0].degree, 1u);

  // A star of 12 leaves on a ring: more than ten qualify, ties keep node order.
  Graph big;
  for (int i = 0; i < 12; ++i) big.nodes.push_back(topic("n" + std::to_string(10 + i), "N"));
  // Each node links to the next and the last to the first, so all twelve have degree 2 and tie.
  for (int i = 0; i < 12; ++i) big.edges.push_back(edge(big.nodes[i].id(), big.nodes[(i + 1) % 12].id()));
  const auto bi = compute_graph_insights(big);
  ASSERT_EQ(bi.god_nodes.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bi.god_nodes[i].id, "n" + std::to_string(10 + i));
  EXPECT_LE(bi.bridges.size(), 10u);
}

// ---- the algorithm followed literally, with text keys everywhere ----
GraphInsights reference(const Graph& g) {
  // Keyed by id, so a later node with a repeated id overwrites the earlier label and kind.
  std::map<std::string, std::string> label;
  std::map<std::string, std::string_view> kind;
  for (const auto& n : g.nodes) {
    if (auto r = n.as<Node::Record>()) {
      label[n.id()] = r->title.empty() ? r->date + " " + r->time : r->title;
    } else if (auto go = n.as<Node::Goal>()) {
      label[n.id()] = go->name;
    } else {
      label[n.id()] = n.as<Node::Topic>()->name;
    }
    kind[n.id()] = n.type_name();
  }
  std::map<std::string, std::vector<std::string>> lists;
  for (const auto& e : g.edges) {
    // Self-loops are dropped before the lists are built; an end that is not a node still gets a
    // list.
    if (e.from == e.to) continue;
    lists[e.from].push_back(e.to);
    lists[e.to].push_back(e.from);
  }
  for (auto& [_, l] : lists) {
    std::sort(l.begin(), l.end());
    // Sorted and deduplicated in byte order, which also fixes the order in which the search pushes
    // neighbours.
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
  // Absent for an id with no list, such as an isolated node or one with only self-loops.
  auto degree = [&](const std::string& id) -> std::optional<std::uint64_t> {
    auto it = lists.find(id);
    if (it == lists.end()) return std::nullopt;
    return it->second.size();
  };
  const std::size_t n = g.nodes.size();
  GraphInsights out;
  if (n > 0) {
    std::map<std::string, double> rank;
    for (const auto& node : g.nodes) rank[node.id()] = 1.0 / static_cast<double>(n);
    for (int it = 0; it < 20; ++it) {
      std::map<std::string, double> fresh;
      for (const auto& node : g.nodes) {
        double s = 0.0;
        if (auto l = lists.find(node.id()); l != lists.end()) {
          for (const auto& u : l->second) {
            // A neighbour that is not a node has no rank and gives nothing, so mass is lost each
            // round; the normalisation below restores a sum of 1.
            if (auto r = rank.find(u); r != rank.end()) s += r->second / static_cast<double>(lists[u].size());
          }
        }
        fresh[node.id()] = 0.85 * s + (1.0 - 0.85) / static_cast<double>(n);
      }
      rank = std::move(fresh);
    }
    std::set<std::string> taken;
    for (const auto& node : g.nodes) {
      if (taken.insert(node.id()).second) {
        // One entry per distinct id, at its first position in the node list, but with the last
        // label and kind.
        out.pagerank.push_back({node.id(), label[node.id()], kind[node.id()], rank[node.id()], degree(node.id())});
      }
    }
    // Stable, so equal scores keep node-list order.
    std::stable_sort(out.pagerank.begin(), out.pagerank.end(),
                     [](const ScoredNode& a, const ScoredNode& b) { return a.score > b.score; });
    double sum = 0;
    for (const auto& s : out.pagerank) sum += s.score;
    if (sum > 0) {
      for (auto& s : out.pagerank) s.score /= sum;
    }
  }
  std::map<std::string, std::uint64_t> community;
  // `n` counts node entries, so repeated ids count twice here.
  if (n < 3) {
    out.communities.emplace_back();
    for (const auto& node : g.nodes) {
      out.communities[0].push_back(node.id());
      community[node.id()] = 0;
    }
  } else {
    // For example n = 6: floor(√6) = 2, so k = 2 and cap = 6 / 2 = 3; n = 3 gives k = 2 and cap =
    // 1.
    const std::size_t k = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n)))));
    const std::size_t cap = std::max<std::size_t>(1, n / k);
    std::vector<std::pair<std::string, std::uint64_t>> seeds;
    for (const auto& node : g.nodes) seeds.emplace_back(node.id(), degree(node.id()).value_or(0));
    std::stable_sort(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::uint64_t c = 0;
    for (const auto& [seed, _] : seeds) {
      if (community.contains(seed)) continue;
      // `c` stops growing at k, so `c % k` is 0 here and every leftover seed joins community 0.
      if (c >= k) {
        community[seed] = c % k;
        continue;
      }
      std::vector<std::string> stack{seed}, members;
      std::set<std::string> seen{seed};
      while (!stack.empty()) {
        auto top = stack.back();
        stack.pop_back();
        // The cap is checked after popping, so the popped id is dropped and stays free for a later
        // seed.
        if (members.size() == cap) break;
        members.push_back(top);
        if (auto l = lists.find(top); l != lists.end()) {
          for (const auto& u : l->second) {
            // An edge end that is not a node can be reached here and become a member.
            if (seen.contains(u) || community.contains(u)) continue;
            seen.insert(u);
            stack.push_back(u);
          }
        }
      }
      for (const auto& m : members) community[m] = c;
      ++c;
    }
    out.communities.resize(c);
    // The map walks ids in byte order, so each community's ids come out sorted.
    for (const auto& [id, num] : community) out.communities[num].push_back(id);
  }
  for (const auto& node : g.nodes) {
    // Each node entry is checked, so a repeated id can appear twice among the god nodes.
    if (auto d = degree(node.id()); d && *d >= 1) {
      out.god_nodes.push_back({node.id(), label[node.id()], kind[node.id()], static_cast<double>(*d), d});
    }
  }
  std::stable_sort(out.god_nodes.begin(), out.god_nodes.end(),
                   [](const ScoredNode& a, const ScoredNode& b) { return *a.degree > *b.degree; });
  if (out.god_nodes.size() > 10) out.god_nodes.resize(10);
  for (const auto& node : g.nodes) {
    auto l = lists.find(node.id());
    if (l == lists.end()) continue;
    std::set<std::uint64_t> seen;
    for (const auto& u : l->second) {
      // A neighbour with no community, such as a non-node end never reached, adds nothing.
      if (auto cm = community.find(u); cm != community.end()) seen.insert(cm->second);
    }
    if (seen.size() >= 2) out.bridges.push_back({node.id(), label[node.id()], kind[node.id()], seen.size()});
  }
  std::stable_sort(out.bridges.begin(), out.bridges.end(),
                   [](const BridgeNode& a, const BridgeNode& b) { return a.communities_linked > b.communities_linked; });
  if (out.bridges.size() > 10) out.bridges.resize(10);
  return out;
}

// Random graphs with repeated ids, dangling ends, self-loops, repeated edges and
// non-ASCII ids: the indexed computation answers exactly what the literal one does.
TEST(GraphInsights, MatchesLiteralAlgorithmOnRandomGraphs) {
  // A fixed seed makes every round repeatable.
  std::mt19937 rng(20250105);
  const std::vector<std::string> stems = {"t_", "g_", "r_2025_", "T_", "t_é", "t_主题", "a"};
  for (int round = 0; round < 60; ++round) {
    // The first ten rounds keep graphs to six nodes or fewer, so the under-three-nodes case is
    // hit.
    const int nodes = std::uniform_int_distribution<int>(0, round < 10 ? 6 : 120)(rng);
    const int edges = std::uniform_int_distribution<int>(0, nodes * 3 + 2)(rng);
    auto some_id = [&] {
      // Drawing numbers up to nodes + 3 yields repeated ids and edge ends that are not nodes; the
      // stems add uppercase and non-ASCII bytes to test byte order.
      return stems[rng() % stems.size()] + std::to_string(std::uniform_int_distribution<int>(0, nodes + 3)(rng));
    };
    Graph g;
    for (int i = 0; i < nodes; ++i) {
      switch (rng() % 3) {
        case 0: g.nodes.push_back(topic(some_id(), "T" + std::to_string(i))); break;
        case 1: g.nodes.push_back(goal(some_id(), "G" + std::to_string(i))); break;
        default: g.nodes.push_back(record(some_id(), "2025-01-0" + std::to_string(i % 9 + 1), "09:00", i % 2 ? "" : "x"));
      }
    }
    for (int i = 0; i < edges; ++i) g.edges.push_back(edge(some_id(), some_id()));
    SCOPED_TRACE(round);
    const auto in = compute_graph_insights(g);
    // Exact equality includes the doubles, so the indexed computation must round exactly as the
    // literal one does.
    ASSERT_EQ(in, reference(g));
    // Scores are written in their shortest round-trip form.
    const auto written = graph_insights_to_json(in)["pagerank"];
    for (std::size_t i = 0; i < in.pagerank.size(); ++i) {
      ASSERT_EQ(json::dump_compact(written[i]["score"]), json::format_double(in.pagerank[i].score));
    }
  }
}

}  // namespace
}  // namespace tesselog::graph
