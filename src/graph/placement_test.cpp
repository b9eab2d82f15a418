#include "graph/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tesselog::graph {
namespace {

// A year of records the way a user writes them: `per_day` records a day, each
// under one of 8 goals and linked to one or two of that goal's 25 topics; every
// node at the place it was appended at.
Graph journal_graph(int days, int per_day) {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Graph g;
  auto add = [&](Node n) {
    const auto p = node_position(n.id(), g.nodes.size());
    n.set_position(p.x, p.y);
    g.nodes.push_back(std::move(n));
  };
  auto link = [&](const std::string& from, const std::string& to) {
    g.edges.push_back({"e_" + from + "_" + to, from, to, 1.0f, EdgeSource::Llm, true});
  };
  constexpr int kGoals = 8, kTopicsPerGoal = 25;
  for (int goal = 0; goal < kGoals; ++goal) {
    add(Node::Goal{"g_" + std::to_string(goal), "目标" + std::to_string(goal), 10, 0, 0});
    for (int t = 0; t < kTopicsPerGoal; ++t) {
      const std::string topic = "t_" + std::to_string(goal) + "_" + std::to_string(t);
      add(Node::Topic{topic, topic, 0, 0});
      link("g_" + std::to_string(goal), topic);
    }
  }
  for (int day = 0; day < days; ++day) {
    for (int k = 0; k < per_day; ++k) {
      const std::string id = "r_" + std::to_string(day) + "_" + std::to_string(k);
      add(Node::Record{id, "2025-01-01", "09:00", id, 0, 0});
      const int goal = static_cast<int>(next(kGoals));
      link(id, "g_" + std::to_string(goal));
      const int topics = 1 + static_cast<int>(next(2));
      for (int t = 0; t < topics; ++t) link(id, "t_" + std::to_string(goal) + "_" + std::to_string(next(kTopicsPerGoal)));
    }
  }
  return g;
}

std::map<std::string, Position> positions(const Graph& g) {
  std::map<std::string, Position> out;
  for (const auto& n : g.nodes) out[n.id()] = {n.x(), n.y()};
  return out;
}

float distance(Position a, Position b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Every node of `before` is where it was.
void expect_unmoved(const std::map<std::string, Position>& before, const Graph& g) {
  const auto after = positions(g);
  for (const auto& [id, p] : before) {
    EXPECT_EQ(after.at(id).x, p.x) << id;
    EXPECT_EQ(after.at(id).y, p.y) << id;
  }
}

// Nodes whose drawn shape (36 wide, goals 44) touches another's.
double overlapping_share(const Graph& g) {
  std::size_t overlapping = 0;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    for (std::size_t j = 0; j < g.nodes.size(); ++j) {
      if (i != j && std::hypot(g.nodes[i].x() - g.nodes[j].x(), g.nodes[i].y() - g.nodes[j].y()) < 40) {
        ++overlapping;
        break;
      }
    }
  }
  return static_cast<double>(overlapping) / static_cast<double>(g.nodes.size());
}

TEST(Placement, WhatCountsAsUnplaced) {
  const auto at = [](std::string id, float x, float y) { return Node(Node::Topic{std::move(id), "n", x, y}); };
  const auto first = node_position("t_a", 0);
  const auto crowded = node_position("t_a", 500);
  EXPECT_TRUE(is_unplaced(at("t_a", 0, 0)));
  EXPECT_TRUE(is_unplaced(at("t_a", first.x, first.y)));
  EXPECT_TRUE(is_unplaced(at("t_a", crowded.x, crowded.y)));
  EXPECT_FALSE(is_unplaced(at("t_a", first.x + 1, first.y)));  // dragged beside it
  EXPECT_FALSE(is_unplaced(at("t_a", first.x, first.y + 35)));
}

TEST(Placement, TheAreaGrowsWithTheGraphKeepingItsShape) {
  for (std::size_t n : {0u, 1u, 39u}) {
    const auto a = placement_area(n);
    EXPECT_EQ(a.width, 760);
    EXPECT_EQ(a.height, 520);
    EXPECT_EQ(a.margin, 20);
  }
  const auto big = placement_area(2200);
  EXPECT_GT(big.width * big.height, 2200.0f * 90 * 90);
  EXPECT_NEAR(big.width / big.height, 760.0 / 520.0, 0.01);
  EXPECT_LT(placement_area(1000).width, placement_area(4000).width);
}

// A whole year at five records a day: spread over the area, nodes clear of each
// other, records beside their topics, and the same every time.
TEST(Placement, AYearOfRecordsIsSpreadGroupedAndRepeatable) {
  Graph g = journal_graph(400, 5);
  Graph again = g;
  EXPECT_EQ(place_new_nodes(g), g.nodes.size());
  EXPECT_EQ(place_new_nodes(again), again.nodes.size());
  EXPECT_EQ(g, again);
  EXPECT_EQ(place_new_nodes(g), 0u);  // nothing left to place

  const auto area = placement_area(g.nodes.size());
  float y0 = INFINITY, y1 = -INFINITY;
  for (const auto& n : g.nodes) {
    EXPECT_FALSE(is_unplaced(n)) << n.id();
    EXPECT_GE(n.x(), area.margin);
    EXPECT_LE(n.x(), area.width - area.margin);
    EXPECT_GE(n.y(), area.margin);
    EXPECT_LE(n.y(), area.height - area.margin);
    y0 = std::min(y0, n.y());
    y1 = std::max(y1, n.y());
  }
  EXPECT_GT(y1 - y0, area.height / 2) << "not one stripe";
  EXPECT_LE(overlapping_share(g), 0.05);

  // A record lies much nearer its own topics than the average pair of nodes.
  const auto at = positions(g);
  double linked = 0, any = 0;
  std::size_t links = 0;
  for (const auto& e : g.edges) {
    if (e.from[0] != 'r' || e.to[0] != 't') continue;
    linked += distance(at.at(e.from), at.at(e.to));
    any += distance(at.at(e.from), at.at(g.nodes[(links * 7919) % g.nodes.size()].id()));
    ++links;
  }
  EXPECT_LT(linked, any / 4) << "mean record–topic " << linked / links << ", mean pair " << any / links;
}

// The pairs of nodes closer than the least gap (50, less the rounding of stored
// floats), as bench/graph_overlap counts them.
std::vector<std::pair<std::string, std::string>> close_pairs(const Graph& g) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    for (std::size_t j = i + 1; j < g.nodes.size(); ++j) {
      if (std::hypot(g.nodes[i].x() - g.nodes[j].x(), g.nodes[i].y() - g.nodes[j].y()) < 50 - 0.01) {
        out.emplace_back(g.nodes[i].id(), g.nodes[j].id());
      }
    }
  }
  return out;
}

// A whole graph placed at once (a catch-up's, a rebuild's from nothing) keeps every
// node the least gap from every other, small and large, linked or not.
TEST(Placement, AWholeLayoutKeepsTheGapBetweenEveryTwoNodes) {
  struct Case {
    const char* name;
    int days, per_day;
  };
  for (const Case& c : {Case{"a week of three records a day", 7, 3}, Case{"a month", 30, 2}, Case{"a year", 400, 5}}) {
    SCOPED_TRACE(c.name);
    Graph g = journal_graph(c.days, c.per_day);
    place_new_nodes(g);
    const auto close = close_pairs(g);
    EXPECT_TRUE(close.empty()) << close.size() << " pairs, first " << close.front().first << " and " << close.front().second;
  }
}

// The mean distance of the records' links to goals or topics (`to` starting with
// `prefix`), against the mean distance of as many pairs of nodes taken at random.
std::pair<double, double> link_and_pair_means(const Graph& g, char prefix) {
  const auto at = positions(g);
  double linked = 0, any = 0;
  std::size_t links = 0;
  for (const auto& e : g.edges) {
    if (e.from[0] != 'r' || e.to[0] != prefix) continue;
    linked += distance(at.at(e.from), at.at(e.to));
    any += distance(at.at(g.nodes[(links * 7919) % g.nodes.size()].id()), at.at(g.nodes[(links * 104729 + 13) % g.nodes.size()].id()));
    ++links;
  }
  return {linked / static_cast<double>(links), any / static_cast<double>(links)};
}

// A whole layout of thousands of new records (hubs first, records on a lattice
// round them): every node placed inside the area, none within the least gap of
// another, the same every time, and records nearer their goals and topics than
// nodes are to each other on average — as journals are written, when every record
// links two topics taken at random (a graph with no grouping at all), and when no
// record links to anything.
TEST(Placement, ABigWholeLayoutPutsRecordsRoundTheirHubs) {
  struct Case {
    const char* name;
    Graph g;
    bool grouped;
  };
  std::vector<Case> cases;
  cases.push_back({"a journal", journal_graph(1100, 5), true});
  Graph random_pairs;
  for (int t = 0; t < 200; ++t) random_pairs.nodes.push_back(Node::Topic{"t_" + std::to_string(t), "t", 0, 0});
  std::uint32_t seed = 7;
  for (int k = 0; k < 6000; ++k) {
    const std::string id = "r_" + std::to_string(k);
    random_pairs.nodes.push_back(Node::Record{id, "2025-01-01", "09:00", id, 0, 0});
    for (int link = 0; link < 2; ++link) {
      seed = seed * 1664525u + 1013904223u;
      const std::string topic = "t_" + std::to_string((seed >> 8) % 200);
      random_pairs.edges.push_back({"e_" + id + "_" + topic, id, topic, 1.0f, EdgeSource::Llm, false});
    }
  }
  cases.push_back({"random pairs of topics", std::move(random_pairs), false});
  Graph unlinked;
  for (int k = 0; k < 6000; ++k) unlinked.nodes.push_back(Node::Record{"r_" + std::to_string(k), "2025-01-01", "09:00", "x", 0, 0});
  unlinked.nodes.push_back(Node::Goal{"g_a", "a", 0, 0, 0});
  cases.push_back({"records linked to nothing", std::move(unlinked), false});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph again = c.g;
    EXPECT_EQ(place_new_nodes(c.g), c.g.nodes.size());
    place_new_nodes(again);
    EXPECT_EQ(c.g, again);
    const auto area = placement_area(c.g.nodes.size());
    for (const auto& n : c.g.nodes) {
      ASSERT_FALSE(is_unplaced(n)) << n.id();
      ASSERT_TRUE(n.x() >= area.margin && n.x() <= area.width - area.margin) << n.id() << " x " << n.x();
      ASSERT_TRUE(n.y() >= area.margin && n.y() <= area.height - area.margin) << n.id() << " y " << n.y();
    }
    const auto close = close_pairs(c.g);
    EXPECT_TRUE(close.empty()) << close.size() << " pairs, first " << close.front().first << " and " << close.front().second;
    if (c.grouped) {
      for (char prefix : {'g', 't'}) {
        const auto [linked, any] = link_and_pair_means(c.g, prefix);
        EXPECT_LT(linked, any / 3) << prefix << ": mean link " << linked << ", mean pair " << any;
      }
    }
  }
}

// A whole layout of thousands of new nodes among placed ones (a rebuild that keeps
// a few thousand placed nodes): the placed ones, a dragged one past the area's edge
// included, stay where they are, and no new node comes within the least gap of any
// node, placed or new.
TEST(Placement, ABigWholeLayoutLeavesPlacedNodesAndTheirRoom) {
  Graph g = journal_graph(300, 5);
  place_new_nodes(g);
  g.nodes[3].set_position(-400, 90);
  const auto before = positions(g);
  std::uint32_t seed = 3;
  for (int k = 0; k < 5200; ++k) {
    const std::string id = "r_new_" + std::to_string(k);
    const auto p = node_position(id, g.nodes.size());
    g.nodes.push_back(Node::Record{id, "2026-01-01", "10:00", id, p.x, p.y});
    seed = seed * 1664525u + 1013904223u;
    const std::string goal = "g_" + std::to_string((seed >> 8) % 8);
    g.edges.push_back({"e_" + id + "_" + goal, id, goal, 1.0f, EdgeSource::Llm, false});
  }
  EXPECT_EQ(place_new_nodes(g), 5200u);
  expect_unmoved(before, g);
  std::size_t new_close = 0;
  for (const auto& [a, b] : close_pairs(g)) new_close += a.starts_with("r_new_") || b.starts_with("r_new_");
  EXPECT_EQ(new_close, 0u);
}

// New nodes settle beside what they link to; nothing placed before moves, a dragged
// node included.
TEST(Placement, NewNodesJoinWithoutMovingTheRest) {
  Graph g = journal_graph(60, 3);
  place_new_nodes(g);
  g.nodes[5].set_position(33.5f, 47.25f);  // where the user dragged it
  const auto before = positions(g);

  const std::string topic = std::find_if(g.edges.begin(), g.edges.end(), [](const Edge& e) { return e.from[0] == 'r' && e.to[0] == 't'; })->to;
  // How far the topic's records lie from it now.
  float spread = 0;
  for (const auto& e : g.edges) {
    if (e.to == topic && e.from[0] == 'r') spread = std::max(spread, distance(before.at(e.from), before.at(topic)));
  }
  ASSERT_GT(spread, 0);
  for (int k = 0; k < 3; ++k) {
    const std::string id = "r_new_" + std::to_string(k);
    const auto p = node_position(id, g.nodes.size());
    g.nodes.push_back(Node::Record{id, "2026-01-01", "10:00", id, p.x, p.y});
    g.edges.push_back({"e_" + id + "_" + topic, id, topic, 1.0f, EdgeSource::Llm, false});
  }
  EXPECT_EQ(place_new_nodes(g), 3u);
  expect_unmoved(before, g);
  const auto after = positions(g);
  for (int k = 0; k < 3; ++k) {
    const std::string id = "r_new_" + std::to_string(k);
    // Among the topic's nearest nodes: fewer than one node in twenty lies nearer.
    const float d = distance(after.at(id), after.at(topic));
    const auto nearer = std::count_if(after.begin(), after.end(), [&](const auto& o) { return distance(o.second, after.at(topic)) < d; });
    EXPECT_LT(nearer * 20, static_cast<long>(after.size())) << id << " at " << d << ", the topic's records within " << spread;
    for (const auto& [other, p] : after) {
      if (other != id) {
        EXPECT_GE(distance(after.at(id), p), 40) << id << " on " << other;
      }
    }
  }
}

// A graph file without positions (every node at the origin), a lone node, nodes
// sharing one point, and edges to nowhere are all placed without trouble.
TEST(Placement, OddGraphsArePlaced) {
  Graph g;
  for (int i = 0; i < 30; ++i) g.nodes.push_back(Node::Topic{"t_" + std::to_string(i), "x", 0, 0});
  g.edges.push_back({"e1", "t_1", "t_nowhere", 1.0f, EdgeSource::Llm, false});
  g.edges.push_back({"e2", "t_2", "t_2", 1.0f, EdgeSource::Llm, false});
  EXPECT_EQ(place_new_nodes(g), 30u);
  EXPECT_EQ(overlapping_share(g), 0.0);
  for (const auto& n : g.nodes) EXPECT_TRUE(std::isfinite(n.x()) && std::isfinite(n.y()));

  Graph empty;
  EXPECT_EQ(place_new_nodes(empty), 0u);
}

// Tiny graphs and graphs in several components: every node placed, inside the area, clear of
// every other, and the same on a second run.
TEST(Placement, TinyAndDisconnectedGraphs) {
  const auto topic = [](const std::string& id) {
    const auto p = node_position(id, 0);
    return Node(Node::Topic{id, id, p.x, p.y});
  };
  const auto link = [](const std::string& a, const std::string& b) { return Edge{"e_" + a + "_" + b, a, b, 1.0f, EdgeSource::Llm, false}; };
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<std::pair<std::string, std::string>> links;
  };
  std::vector<Case> cases{
      {"one node", {"g_a"}, {}},
      {"two apart", {"t_a", "t_b"}, {}},
      {"two linked", {"t_a", "t_b"}, {{"t_a", "t_b"}}},
      {"two components and loners", {"t_a", "t_b", "t_c", "t_d", "t_e", "t_f", "t_g"}, {{"t_a", "t_b"}, {"t_b", "t_c"}, {"t_d", "t_e"}}},
  };
  // Twelve stars of five, unlinked to each other, and twenty lone nodes.
  Case many{"many components", {}, {}};
  for (int s = 0; s < 12; ++s) {
    const std::string hub = "t_hub" + std::to_string(s);
    many.nodes.push_back(hub);
    for (int k = 0; k < 5; ++k) {
      many.nodes.push_back(hub + "_" + std::to_string(k));
      many.links.emplace_back(hub + "_" + std::to_string(k), hub);
    }
  }
  for (int k = 0; k < 20; ++k) many.nodes.push_back("t_lone" + std::to_string(k));
  cases.push_back(many);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    for (const auto& id : c.nodes) g.nodes.push_back(topic(id));
    for (const auto& [a, b] : c.links) g.edges.push_back(link(a, b));
    Graph again = g;
    EXPECT_EQ(place_new_nodes(g), c.nodes.size());
    place_new_nodes(again);
    EXPECT_EQ(g, again);
    const auto area = placement_area(g.nodes.size());
    for (const auto& n : g.nodes) {
      EXPECT_FALSE(is_unplaced(n)) << n.id();
      EXPECT_TRUE(n.x() >= area.margin && n.x() <= area.width - area.margin) << n.id() << " x " << n.x();
      EXPECT_TRUE(n.y() >= area.margin && n.y() <= area.height - area.margin) << n.id() << " y " << n.y();
    }
    EXPECT_EQ(overlapping_share(g), 0.0);
  }
}

// A node that links to nothing, added to a placed graph, finds a free spot instead
// of landing on a placed node; nothing placed moves.
TEST(Placement, ALoneNewNodeFindsFreeRoom) {
  Graph g = journal_graph(40, 3);
  place_new_nodes(g);
  const auto before = positions(g);
  for (int k = 0; k < 4; ++k) {
    const std::string id = "t_lone" + std::to_string(k);
    const auto p = node_position(id, g.nodes.size());
    g.nodes.push_back(Node::Topic{id, id, p.x, p.y});
  }
  EXPECT_EQ(place_new_nodes(g), 4u);
  for (const auto& n : g.nodes) {
    if (const auto it = before.find(n.id()); it != before.end()) {
      EXPECT_EQ(std::pair(n.x(), n.y()), std::pair(it->second.x, it->second.y)) << n.id();
    }
  }
  EXPECT_EQ(overlapping_share(g), 0.0);
}

// Records added one at a time, the way a user writes them, around topics placed
// anywhere: at the area's edges and corners, many on one topic, and a record whose
// topics all lie on one spot. After every addition no two nodes lie closer than the
// least gap (50) — save the placed ones that already did — nothing placed moves,
// and the same steps give the same places.
TEST(Placement, RecordsAddedOneByOneKeepClearOfEveryNode) {
  constexpr float kLeastGap = 50;
  const auto area = placement_area(0);
  const float left = area.margin, right = area.width - area.margin, top = area.margin, bottom = area.height - area.margin;
  const float mid_x = area.width / 2, mid_y = area.height / 2;
  struct Case {
    const char* name;
    std::vector<Position> topics;  // placed topic t_<k> at each
    int records;
    bool link_all;  // each record links to every topic, else to one in turn
  };
  const std::vector<Case> cases{
      {"top edge", {{mid_x, top}, {mid_x + 160, top}}, 40, false},
      {"bottom edge", {{mid_x, bottom}}, 30, false},
      {"left edge", {{left, mid_y}}, 30, false},
      {"right edge", {{right, mid_y}}, 30, false},
      {"top left corner", {{left, top}}, 30, false},
      {"top right corner", {{right, top}}, 30, false},
      {"bottom left corner", {{left, bottom}}, 30, false},
      {"bottom right corner", {{right, bottom}}, 30, false},
      {"many records on one topic", {{mid_x, mid_y}}, 150, false},
      {"topics all on one spot", {{mid_x, top}, {mid_x, top}, {mid_x, top}}, 30, true},
  };
  const auto grow = [](const Case& c) {
    std::vector<Graph> steps;
    Graph g;
    g.nodes.push_back(Node::Goal{"g_goal", "goal", 10, 40, 300});  // where the user dragged it
    for (std::size_t k = 0; k < c.topics.size(); ++k) {
      const std::string id = "t_" + std::to_string(k);
      g.nodes.push_back(Node::Topic{id, id, c.topics[k].x, c.topics[k].y});
    }
    for (int r = 0; r < c.records; ++r) {
      const std::string id = "r_" + std::to_string(r);
      const auto at = node_position(id, g.nodes.size());
      g.nodes.push_back(Node::Record{id, "2026-01-01", "09:00", id, at.x, at.y});
      for (std::size_t k = 0; k < c.topics.size(); ++k) {
        if (c.link_all || k == static_cast<std::size_t>(r) % c.topics.size()) {
          g.edges.push_back({"e_" + id + "_" + std::to_string(k), id, "t_" + std::to_string(k), 1.0f, EdgeSource::Llm, false});
        }
      }
      if (r % 3 == 0) g.edges.push_back({"e_" + id + "_g", id, "g_goal", 1.0f, EdgeSource::User, false});
      EXPECT_EQ(place_new_nodes(g), 1u) << id;
      steps.push_back(g);
    }
    return steps;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto steps = grow(c);
    const std::size_t fixed = 1 + c.topics.size();
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const Graph& g = steps[s];
      // The fixture's own nodes, then every record placed so far, stay put.
      for (std::size_t i = 0; i + 1 < g.nodes.size(); ++i) {
        const Node& was = i < fixed ? steps.front().nodes[i] : steps[i - fixed].nodes[i];
        ASSERT_EQ(std::pair(g.nodes[i].x(), g.nodes[i].y()), std::pair(was.x(), was.y())) << "step " << s << " moved " << g.nodes[i].id();
      }
      const Node& added = g.nodes.back();
      EXPECT_FALSE(is_unplaced(added)) << added.id();
      for (std::size_t j = 0; j + 1 < g.nodes.size(); ++j) {
        const float d = std::hypot(added.x() - g.nodes[j].x(), added.y() - g.nodes[j].y());
        EXPECT_GE(d, kLeastGap - 0.01f) << added.id() << " at (" << added.x() << ", " << added.y() << ") beside " << g.nodes[j].id();
      }
    }
    // Near what it links to: the last record within a few rings of its topic.
    const Node& last = steps.back().nodes.back();
    EXPECT_LT(std::hypot(last.x() - c.topics[0].x, last.y() - c.topics[0].y), 60 * std::sqrt(static_cast<float>(c.records)) + 100);
    EXPECT_EQ(steps.back(), grow(c).back());
  }
}

}  // namespace
}  // namespace tesselog::graph
