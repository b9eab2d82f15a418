#include "derived/rebuild.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "graph/goal_nodes.h"
#include "graph/placement.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "util/names.h"

namespace tesselog::derived {

using namespace graph;

namespace {

// Goal–topic co-occurrence counts by the nodes' places in the graph's list, kept in
// the order the pairs were first counted so that new goal–topic edges are appended
// in a stable order.
class PairCounts {
 public:
  void add(std::uint32_t goal, std::uint32_t topic) {
    auto [it, inserted] = index_.try_emplace((std::uint64_t{goal} << 32) | topic, pairs_.size());
    if (inserted) pairs_.push_back({goal, topic, 0});
    ++pairs_[it->second].count;
  }
  struct Pair {
    std::uint32_t goal, topic;
    std::uint32_t count;
  };
  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::vector<Pair> pairs_;
};

// Keeps the topic nodes and the edges with a topic at either end; drops the rest.
void keep_topics(Graph& g) {
  std::unordered_set<std::string> topics;
  for (const auto& n : g.nodes) {
    if (n.as<Node::Topic>()) topics.insert(n.id());
  }
  std::erase_if(g.edges, [&](const Edge& e) { return !topics.contains(e.from) && !topics.contains(e.to); });
  std::erase_if(g.nodes, [](const Node& n) { return !n.as<Node::Topic>(); });
}

// Sets of indices into one of the graph's lists, looked up by the text a member
// has (an id) without a copy of it: a large graph's rebuild keeps one small entry per
// node and per edge.
template <class List, auto Key>
struct KeyOf {
  using is_transparent = void;
  const List* list;
  std::string_view operator()(std::string_view s) const { return s; }
  std::string_view operator()(std::uint32_t i) const { return Key((*list)[i]); }
};
template <class List, auto Key>
struct HashOf : KeyOf<List, Key> {
  template <class T>
  std::size_t operator()(const T& k) const {
    return std::hash<std::string_view>{}(KeyOf<List, Key>::operator()(k));
  }
};
template <class List, auto Key>
struct EqualOf : KeyOf<List, Key> {
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return KeyOf<List, Key>::operator()(a) == KeyOf<List, Key>::operator()(b);
  }
};
template <class List, auto Key>
using IndexSet = std::unordered_set<std::uint32_t, HashOf<List, Key>, EqualOf<List, Key>>;

std::string_view node_key(const Node& n) { return n.id(); }
std::string_view edge_key(const Edge& e) { return e.id; }

// The graph with its lookups indexed: the same find-or-add and upsert rules as the
// model's helpers (first match in list order wins), without scanning the lists.
class IndexedGraph {
 public:
  explicit IndexedGraph(Graph& g)
      : g_(g),
        nodes_(0, HashOf<std::vector<Node>, node_key>{{&g.nodes}}, EqualOf<std::vector<Node>, node_key>{{&g.nodes}}),
        ids_(0, HashOf<std::vector<Edge>, edge_key>{{&g.edges}}, EqualOf<std::vector<Edge>, edge_key>{{&g.edges}}) {
    // Room for what the lists have room for: a rebuild reserves its nodes and edges
    // first, so the indexes are not rehashed as they grow.
    nodes_.reserve(g_.nodes.capacity());
    ids_.reserve(g_.edges.capacity());
    pairs_.reserve(g_.edges.capacity());
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) nodes_.insert(static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < g_.edges.size(); ++i) index_edge(i);
  }

  Node* find_node(std::string_view id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &g_.nodes[*it];
  }

  std::string ensure_goal_node(std::string_view name, std::uint8_t progress) {
    std::string id = goal_node_id(name);
    if (Node* n = find_node(id)) {
      if (auto goal = n->as<Node::Goal>()) goal->progress = progress;
      return id;
    }
    const auto pos = node_position(id, g_.nodes.size());
    push_node(Node::Goal{id, std::string(name), progress, pos.x, pos.y});
    return id;
  }

  // The topic node's place in the graph's list. Names repeat across records: each
  // is made into an id once.
  std::uint32_t ensure_topic_node(std::string_view name) {
    if (auto known = topics_.find(name); known != topics_.end()) return known->second;
    std::string norm = normalize_topic_name(name);
    std::string id = topic_node_id(norm);
    std::uint32_t index;
    if (auto it = nodes_.find(std::string_view(id)); it != nodes_.end()) {
      index = *it;
    } else {
      const auto pos = node_position(id, g_.nodes.size());
      push_node(Node::Topic{std::move(id), std::move(norm), pos.x, pos.y});
      index = static_cast<std::uint32_t>(g_.nodes.size() - 1);
    }
    topics_.emplace(name, index);
    return index;
  }

  std::uint32_t index_of(const Node* n) const { return static_cast<std::uint32_t>(n - g_.nodes.data()); }

  std::string ensure_record_node(const journal::Record& record) {
    std::string id = record_node_id(record.date, record.time);
    std::string label = names::record_slug(record.filename).value_or(record.title);
    const auto pos = node_position(id, g_.nodes.size());
    if (Node* n = find_node(id)) {
      if (auto r = n->as<Node::Record>()) {
        r->date = record.date;
        r->time = record.time;
        r->title = std::move(label);
        if (r->x == 0 && r->y == 0) {
          r->x = pos.x;
          r->y = pos.y;
        }
        return id;
      }
    }
    push_node(Node::Record{id, record.date, record.time, std::move(label), pos.x, pos.y});
    return id;
  }

  Edge* find_edge(const std::string& from, const std::string& to) {
    std::optional<std::uint32_t> first;
    for_pair(from, to, [&](std::uint32_t i) {
      if (!first || i < *first) first = i;
    });
    return first ? &g_.edges[*first] : nullptr;
  }

  bool has_confirmed_edge(const std::string& from, const std::string& to, bool user_only) {
    bool found = false;
    for_pair(from, to, [&](std::uint32_t i) {
      const Edge& e = g_.edges[i];
      if (e.confirmed && (!user_only || e.source == EdgeSource::User)) found = true;
    });
    return found;
  }

  // Same id: replaced whole. Else same (from, to): takes weight, source and
  // confirmed, keeps its id. Else appended.
  void upsert_edge(Edge e) {
    if (auto it = ids_.find(std::string_view(e.id)); it != ids_.end()) {
      const std::uint32_t i = *it;
      unindex_pair(i);
      g_.edges[i] = std::move(e);
      pairs_.emplace(pair_hash(g_.edges[i].from, g_.edges[i].to), i);
      return;
    }
    if (Edge* old = find_edge(e.from, e.to)) {
      old->weight = e.weight;
      old->source = e.source;
      old->confirmed = e.confirmed;
      return;
    }
    push_edge(std::move(e));
  }

  void push_edge(Edge e) {
    g_.edges.push_back(std::move(e));
    index_edge(g_.edges.size() - 1);
  }

 private:
  // Edges by their ends: keyed by a hash of both, each entry checked against the
  // edge itself (two pairs may share a hash).
  static std::uint64_t pair_hash(std::string_view from, std::string_view to) {
    const std::uint64_t a = std::hash<std::string_view>{}(from);
    const std::uint64_t b = std::hash<std::string_view>{}(to);
    return a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
  }
  template <class Use>
  void for_pair(std::string_view from, std::string_view to, Use use) {
    const auto [begin, end] = pairs_.equal_range(pair_hash(from, to));
    for (auto it = begin; it != end; ++it) {
      const Edge& e = g_.edges[it->second];
      if (e.from == from && e.to == to) use(it->second);
    }
  }
  void push_node(Node n) {
    g_.nodes.push_back(std::move(n));
    nodes_.insert(static_cast<std::uint32_t>(g_.nodes.size() - 1));
  }
  void index_edge(std::size_t i) {
    ids_.insert(static_cast<std::uint32_t>(i));  // a later edge of the same id is not its first
    pairs_.emplace(pair_hash(g_.edges[i].from, g_.edges[i].to), static_cast<std::uint32_t>(i));
  }
  void unindex_pair(std::uint32_t i) {
    const auto [begin, end] = pairs_.equal_range(pair_hash(g_.edges[i].from, g_.edges[i].to));
    for (auto it = begin; it != end; ++it) {
      if (it->second == i) {
        pairs_.erase(it);
        return;
      }
    }
  }

  Graph& g_;
  IndexSet<std::vector<Node>, node_key> nodes_;
  IndexSet<std::vector<Edge>, edge_key> ids_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> pairs_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> topics_;
};

// A record's topic names: those the map assigns it, then its own, each once.
void record_topic_names(const journal::Record& record, const topic_map::RecordTopics& assigned,
                        std::vector<std::string_view>& names) {
  names.clear();
  auto take = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  if (auto it = assigned.find(record.filename); it != assigned.end()) {
    for (const auto& name : it->second) take(name);
  }
  for (const auto& name : record.topics) take(name);
}

// Room for every node and record edge the rebuild may add, taken at once: lists
// grown by doubling would hold up to twice their entries, and both copies while
// they move.
void reserve_for_records(Graph& g, const std::vector<journal::Record>& records, std::size_t goal_count,
                         const topic_map::RecordTopics& assigned) {
  std::size_t edges = 0;
  std::unordered_set<std::string_view> distinct;
  std::vector<std::string_view> names;
  for (const auto& record : records) {
    if (record.goal) ++edges;
    record_topic_names(record, assigned, names);
    edges += names.size();
    distinct.insert(names.begin(), names.end());
  }
  g.nodes.reserve(g.nodes.size() + goal_count + records.size() + distinct.size());
  g.edges.reserve(g.edges.size() + edges);
}

// Goal and record nodes, and the edges the rebuild makes, added to a graph that
// holds its topics and their edges.
void build_nodes_and_edges(Graph& g, const std::vector<journal::Record>& records,
                           const std::vector<goals::Goal>& goals, const topic_map::RecordTopics& assigned) {
  IndexedGraph ig(g);
  for (const auto& goal : goals) ig.ensure_goal_node(goal.name, goal.progress);

  PairCounts counts;
  std::vector<std::string_view> names;
  for (const auto& record : records) {
    const std::string rid = ig.ensure_record_node(record);

    std::optional<std::uint32_t> goal;
    if (record.goal) {
      const std::string_view goal_text = *record.goal;
      std::string id = goal_node_id(goal_text.substr(0, goal_text.find('/')));
      if (const Node* n = ig.find_node(id)) {
        goal = ig.index_of(n);
        ig.upsert_edge(Edge{"e_" + rid + "_" + id, rid, std::move(id), 1.0f, EdgeSource::User, true});
      }
    }

    record_topic_names(record, assigned, names);
    for (auto name : names) {
      const std::uint32_t topic = ig.ensure_topic_node(name);
      const std::string tid = g.nodes[topic].id();
      if (goal) counts.add(*goal, topic);
      if (ig.has_confirmed_edge(rid, tid, false)) continue;
      ig.upsert_edge(Edge{"e_" + rid + "_" + tid, rid, tid, 1.0f, EdgeSource::Llm, false});
    }
  }

  g.edges.reserve(g.edges.size() + counts.pairs().size());
  for (const auto& [goal, topic, count] : counts.pairs()) {
    const std::string gid = g.nodes[goal].id(), tid = g.nodes[topic].id();
    if (ig.has_confirmed_edge(gid, tid, true)) continue;
    if (Edge* e = ig.find_edge(gid, tid)) {
      e->weight = static_cast<float>(count);
    } else {
      ig.push_edge(Edge{"g2t_" + gid + "_" + tid, gid, tid, static_cast<float>(count), EdgeSource::Llm, false});
    }
  }
}

}  // namespace

void rebuild_graph(Graph& g, const std::vector<journal::Record>& records, const std::vector<goals::Goal>& goals,
                   const topic_map::RecordTopics& assigned) {
  // Record and goal nodes are made afresh below; one that comes back keeps the
  // place it was given (by placement or by the user's drag), so a rebuild never
  // moves what the user sees.
  std::unordered_map<std::string, Position> placed;
  for (const auto& n : g.nodes) {
    if (!n.as<Node::Topic>() && !is_unplaced(n)) placed.try_emplace(n.id(), Position{n.x(), n.y()});
  }
  keep_topics(g);
  reserve_for_records(g, records, goals.size(), assigned);
  // The indexes go before the placement below takes its own memory.
  build_nodes_and_edges(g, records, goals, assigned);
  for (auto& n : g.nodes) {
    const auto it = placed.find(n.id());
    if (it != placed.end() && is_unplaced(n)) n.set_position(it->second.x, it->second.y);
  }
  // Nodes new to the graph get their place now, while it is built, so that opening
  // the graph finds nothing left to place.
  place_new_nodes(g);
}

}  // namespace tesselog::derived
