#include "derived/rebuild.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// Edges by their ends: a hash of both.
std::uint64_t pair_hash(std::string_view from, std::string_view to) {
  const std::uint64_t a = std::hash<std::string_view>{}(from);
  const std::uint64_t b = std::hash<std::string_view>{}(to);
  return a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
}

// How the rebuild reads and changes a graph's edges: the same steps over `Graph`
// and over its compact form.
class PlainEdges {
 public:
  explicit PlainEdges(Graph& g) : g_(g) {}
  std::vector<Node>& nodes() { return g_.nodes; }
  std::size_t size() const { return g_.edges.size(); }
  std::size_t capacity() const { return g_.edges.capacity(); }
  void reserve(std::size_t n) { g_.edges.reserve(n); }
  std::string_view from(std::size_t i) const { return g_.edges[i].from; }
  std::string_view to(std::size_t i) const { return g_.edges[i].to; }
  std::string_view id_text(std::size_t i, std::string&) const { return g_.edges[i].id; }
  std::uint64_t id_hash(std::size_t i) const { return text_hash(g_.edges[i].id); }
  bool id_is(std::size_t i, std::string_view id) const { return g_.edges[i].id == id; }
  bool confirmed(std::size_t i) const { return g_.edges[i].confirmed; }
  EdgeSource source(std::size_t i) const { return g_.edges[i].source; }
  void set_weight(std::size_t i, float w) { g_.edges[i].weight = w; }
  void set(std::size_t i, float w, EdgeSource source, bool confirmed) {
    Edge& e = g_.edges[i];
    e.weight = w;
    e.source = source;
    e.confirmed = confirmed;
  }
  void replace(std::size_t i, Edge e) { g_.edges[i] = std::move(e); }
  void push(Edge e) { g_.edges.push_back(std::move(e)); }
  template <class Drop>
  void erase_if(Drop drop) {
    std::erase_if(g_.edges, [&](const Edge& e) { return drop(e.from, e.to); });
  }

 private:
  Graph& g_;
};

// Keeps the topic nodes and the edges with a topic at either end; drops the rest.
template <class Edges>
void keep_topics(Edges& edges) {
  std::unordered_set<std::string> topics;
  for (const auto& n : edges.nodes()) {
    if (n.template as<Node::Topic>()) topics.insert(n.id());
  }
  edges.erase_if([&](std::string_view from, std::string_view to) {
    return !topics.contains(std::string(from)) && !topics.contains(std::string(to));
  });
  std::erase_if(edges.nodes(), [](const Node& n) { return !n.as<Node::Topic>(); });
}

class CompactEdges {
 public:
  explicit CompactEdges(CompactGraph& g) : g_(g) {}
  std::vector<Node>& nodes() { return g_.nodes; }
  std::size_t size() const { return g_.edges.size(); }
  std::size_t capacity() const { return g_.edges.capacity(); }
  void reserve(std::size_t n) { g_.edges.reserve(n); }
  std::string_view from(std::size_t i) const { return g_.from(i); }
  std::string_view to(std::size_t i) const { return g_.to(i); }
  std::string_view id_text(std::size_t i, std::string& out) const { return g_.edge_id(i, out); }
  std::uint64_t id_hash(std::size_t i) const { return text_hash(g_.edge_id(i, id_)); }
  bool id_is(std::size_t i, std::string_view id) const { return g_.edge_id_is(i, id); }
  bool confirmed(std::size_t i) const { return g_.edges[i].confirmed; }
  EdgeSource source(std::size_t i) const { return g_.edges[i].source; }
  void set_weight(std::size_t i, float w) { g_.edges[i].weight = w; }
  void set(std::size_t i, float w, EdgeSource source, bool confirmed) {
    CompactEdge& e = g_.edges[i];
    e.weight = w;
    e.source = source;
    e.confirmed = confirmed;
  }
  void replace(std::size_t i, const Edge& e) { g_.edges[i] = g_.make_edge(e); }
  void push(const Edge& e) { g_.edges.push_back(g_.make_edge(e)); }
  template <class Drop>
  void erase_if(Drop drop) {
    std::erase_if(g_.edges, [&](const CompactEdge& e) { return drop(g_.ids.text(e.from), g_.ids.text(e.to)); });
  }

 private:
  CompactGraph& g_;
  mutable std::string id_;
};

// The graph with its lookups indexed: the same find-or-add and upsert rules as the
// model's helpers (first match in list order wins), without scanning the lists.
template <class Edges>
class IndexedGraph {
 public:
  explicit IndexedGraph(Edges& edges)
      : e_(edges), nodes_list_(edges.nodes()), nodes_(NodeHash{&nodes_list_}), ids_(EdgeHash{&e_}), pairs_(PairHash{&e_}) {
    // Room for what the lists have room for: a rebuild reserves its nodes and edges
    // first, so the indexes are not rehashed as they grow.
    nodes_.reserve(nodes_list_.capacity());
    ids_.reserve(e_.capacity());
    pairs_.reserve(e_.capacity());
    for (std::size_t i = 0; i < nodes_list_.size(); ++i) index_node(static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < e_.size(); ++i) index_edge(i);
  }

  Node* find_node(std::string_view id) {
    const auto i = node_index(id);
    return i ? &nodes_list_[*i] : nullptr;
  }

  std::string ensure_goal_node(std::string_view name, std::uint8_t progress) {
    std::string id = goal_node_id(name);
    if (Node* n = find_node(id)) {
      if (auto goal = n->as<Node::Goal>()) goal->progress = progress;
      return id;
    }
    const auto pos = node_position(id, nodes_list_.size());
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
    if (const auto known = node_index(id)) {
      index = *known;
    } else {
      const auto pos = node_position(id, nodes_list_.size());
      push_node(Node::Topic{std::move(id), std::move(norm), pos.x, pos.y});
      index = static_cast<std::uint32_t>(nodes_list_.size() - 1);
    }
    topics_.emplace(name, index);
    return index;
  }

  std::uint32_t index_of(const Node* n) const { return static_cast<std::uint32_t>(n - nodes_list_.data()); }

  std::string ensure_record_node(const journal::Record& record) {
    std::string id = record_node_id(record.date, record.time);
    std::string label = names::record_slug(record.filename).value_or(record.title);
    const auto pos = node_position(id, nodes_list_.size());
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

  // The first edge from `from` to `to`.
  std::optional<std::uint32_t> find_edge(std::string_view from, std::string_view to) {
    std::optional<std::uint32_t> first;
    for_pair(from, to, [&](std::uint32_t i) {
      if (!first || i < *first) first = i;
    });
    return first;
  }

  bool has_confirmed_edge(std::string_view from, std::string_view to, bool user_only) {
    bool found = false;
    for_pair(from, to, [&](std::uint32_t i) {
      if (e_.confirmed(i) && (!user_only || e_.source(i) == EdgeSource::User)) found = true;
    });
    return found;
  }

  // Same id: replaced whole. Else same (from, to): takes weight, source and
  // confirmed, keeps its id. Else appended.
  void upsert_edge(Edge e) {
    if (const auto known = edge_index(e.id)) {
      const std::uint32_t i = *known;
      pairs_.erase(pair_hash(e_.from(i), e_.to(i)), i);
      e_.replace(i, std::move(e));
      pairs_.insert(pair_hash(e_.from(i), e_.to(i)), i);
      return;
    }
    if (const auto old = find_edge(e.from, e.to)) {
      e_.set(*old, e.weight, e.source, e.confirmed);
      return;
    }
    push_edge(std::move(e));
  }

  void set_weight(std::uint32_t i, float w) { e_.set_weight(i, w); }

  void push_edge(Edge e) {
    e_.push(std::move(e));
    index_edge(e_.size() - 1);
  }

 private:
  // Edges by their ends: keyed by `pair_hash`, each entry checked against the edge
  // itself (two pairs may share a hash).
  template <class Use>
  void for_pair(std::string_view from, std::string_view to, Use use) {
    pairs_.find(pair_hash(from, to), [&](std::uint32_t i) {
      if (e_.from(i) == from && e_.to(i) == to) use(i);
      return false;
    });
  }
  std::optional<std::uint32_t> node_index(std::string_view id) const {
    std::optional<std::uint32_t> found;
    nodes_.find(text_hash(id), [&](std::uint32_t i) {
      if (nodes_list_[i].id() == id) found = i;
      return found.has_value();
    });
    return found;
  }
  std::optional<std::uint32_t> edge_index(std::string_view id) const {
    std::optional<std::uint32_t> found;
    ids_.find(text_hash(id), [&](std::uint32_t i) {
      if (e_.id_is(i, id)) found = i;
      return found.has_value();
    });
    return found;
  }
  void push_node(Node n) {
    nodes_list_.push_back(std::move(n));
    index_node(static_cast<std::uint32_t>(nodes_list_.size() - 1));
  }
  void index_node(std::uint32_t i) {
    // A later node of the same id is not its first.
    if (!node_index(nodes_list_[i].id())) nodes_.insert(text_hash(nodes_list_[i].id()), i);
  }
  void index_edge(std::size_t i) {
    const auto at = static_cast<std::uint32_t>(i);
    std::string text;
    const std::string_view id = e_.id_text(i, text);
    if (!edge_index(id)) ids_.insert(text_hash(id), at);
    pairs_.insert(pair_hash(e_.from(i), e_.to(i)), at);
  }

  struct NodeHash {
    const std::vector<Node>* nodes;
    std::uint64_t operator()(std::uint32_t i) const { return text_hash((*nodes)[i].id()); }
  };
  struct EdgeHash {
    const Edges* edges;
    std::uint64_t operator()(std::uint32_t i) const { return edges->id_hash(i); }
  };
  struct PairHash {
    const Edges* edges;
    std::uint64_t operator()(std::uint32_t i) const { return pair_hash(edges->from(i), edges->to(i)); }
  };

  Edges& e_;
  std::vector<Node>& nodes_list_;
  FlatIndex<NodeHash> nodes_;
  FlatIndex<EdgeHash> ids_;
  FlatIndex<PairHash> pairs_;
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

void record_topic_names(const journal::Record& record, const AssignedTopics& assigned,
                        std::vector<std::string_view>& names) {
  names.clear();
  const std::function<void(std::string_view)> take = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  assigned(record.filename, take);
  for (const auto& name : record.topics) take(name);
}

// Room for every node and edge the rebuild may add, taken at once: lists grown by
// doubling would hold up to twice their entries, and both copies while they move.
// The goal–topic edges come last, once every record has been seen; their room is
// counted here too (each distinct goal and topic name together, at most one edge),
// or the whole edge list would move once more just for them. A record's or a
// goal's edge to a topic whose ends an edge of the graph has already is changed,
// never added: no room is taken for it (a graph built before holds most of them).
template <class Edges, class Assigned>
void reserve_for_records(Edges& g, const RecordWalk& records, std::size_t goal_count, const Assigned& assigned) {
  std::vector<std::uint64_t> held(g.size());
  for (std::size_t i = 0; i < held.size(); ++i) held[i] = pair_hash(g.from(i), g.to(i));
  std::sort(held.begin(), held.end());
  // Two pairs may share a hash, and an edge replaced by one of the same id takes
  // new ends: then less room than needed is taken, which costs a move of the list,
  // never a wrong graph.
  const auto holds = [&](std::string_view from, std::string_view to) {
    return std::binary_search(held.begin(), held.end(), pair_hash(from, to));
  };
  std::size_t edges = 0;
  std::size_t count = 0;
  struct NameHash {
    using is_transparent [[maybe_unused]] = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Each topic name with the id of its node.
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> distinct;
  // A goal and a topic name, joined by a byte neither holds.
  std::unordered_set<std::string, NameHash, std::equal_to<>> goal_topic;
  std::vector<std::string_view> names;
  std::string pair;
  records([&](const journal::Record& record) {
    ++count;
    if (record.goal) ++edges;
    record_topic_names(record, assigned, names);
    const std::string rid = record_node_id(record.date, record.time);
    std::string_view goal;
    std::string gid;
    if (record.goal) {
      goal = std::string_view(*record.goal).substr(0, record.goal->find('/'));
      gid = goal_node_id(goal);
    }
    for (const auto name : names) {
      auto topic = distinct.find(name);
      if (topic == distinct.end()) {
        topic = distinct.emplace(std::string(name), topic_node_id(normalize_topic_name(name))).first;
      }
      const std::string& tid = topic->second;
      if (!holds(rid, tid)) ++edges;
      if (!record.goal) continue;
      pair.assign(goal).push_back('\0');
      pair.append(name);
      if (goal_topic.contains(pair)) continue;
      goal_topic.insert(pair);
      if (!holds(gid, tid)) ++edges;
    }
  });
  std::vector<std::uint64_t>().swap(held);
  g.nodes().reserve(g.nodes().size() + goal_count + count + distinct.size());
  g.reserve(g.size() + edges);
}

// Goal and record nodes, and the edges the rebuild makes, added to a graph that
// holds its topics and their edges.
template <class Edges, class Assigned>
void build_nodes_and_edges(Edges& g, const RecordWalk& records, const std::vector<goals::Goal>& goals,
                           const Assigned& assigned) {
  IndexedGraph ig(g);
  for (const auto& goal : goals) ig.ensure_goal_node(goal.name, goal.progress);

  PairCounts counts;
  std::vector<std::string_view> names;
  records([&](const journal::Record& record) {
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
      const std::string tid = g.nodes()[topic].id();
      if (goal) counts.add(*goal, topic);
      if (ig.has_confirmed_edge(rid, tid, false)) continue;
      ig.upsert_edge(Edge{"e_" + rid + "_" + tid, rid, tid, 1.0f, EdgeSource::Llm, false});
    }
  });

  // Room for the goal–topic edges still missing (taken above already, unless the
  // graph held ends of another kind under those ids).
  std::size_t missing = 0;
  for (const auto& [goal, topic, count] : counts.pairs()) {
    const std::string gid = g.nodes()[goal].id(), tid = g.nodes()[topic].id();
    if (!ig.has_confirmed_edge(gid, tid, true) && !ig.find_edge(gid, tid)) ++missing;
  }
  g.reserve(g.size() + missing);
  for (const auto& [goal, topic, count] : counts.pairs()) {
    const std::string gid = g.nodes()[goal].id(), tid = g.nodes()[topic].id();
    if (ig.has_confirmed_edge(gid, tid, true)) continue;
    if (const auto e = ig.find_edge(gid, tid)) {
      ig.set_weight(*e, static_cast<float>(count));
    } else {
      ig.push_edge(Edge{"g2t_" + gid + "_" + tid, gid, tid, static_cast<float>(count), EdgeSource::Llm, false});
    }
  }
}

template <class Edges, class G, class Assigned>
void rebuild(G& graph, const RecordWalk& records, const std::vector<goals::Goal>& goals, const Assigned& assigned) {
  Edges g(graph);
  // Record and goal nodes are made afresh below; one that comes back keeps the
  // place it was given (by placement or by the user's drag), so a rebuild never
  // moves what the user sees.
  // The places by id (the first node's, for an id given twice), in a list sorted by
  // id, taken at its size: a large graph's records are most of it.
  struct Placed {
    std::string id;
    Position at;
    std::uint32_t order;  // in the list of nodes
  };
  std::vector<Placed> placed;
  {
    const auto kept = [](const Node& n) { return !n.template as<Node::Topic>() && !is_unplaced(n); };
    placed.reserve(static_cast<std::size_t>(std::count_if(g.nodes().begin(), g.nodes().end(), kept)));
    for (const auto& n : g.nodes()) {
      if (kept(n)) placed.push_back({n.id(), Position{n.x(), n.y()}, static_cast<std::uint32_t>(placed.size())});
    }
  }
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return std::tie(a.id, a.order) < std::tie(b.id, b.order); });
  placed.erase(std::unique(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.id == b.id; }),
               placed.end());
  keep_topics(g);
  reserve_for_records(g, records, goals.size(), assigned);
  // The indexes go before the placement below takes its own memory.
  build_nodes_and_edges(g, records, goals, assigned);
  for (auto& n : g.nodes()) {
    if (!is_unplaced(n)) continue;
    const auto it = std::lower_bound(placed.begin(), placed.end(), n.id(),
                                     [](const Placed& p, const std::string& id) { return p.id < id; });
    if (it != placed.end() && it->id == n.id()) n.set_position(it->at.x, it->at.y);
  }
  std::vector<Placed>().swap(placed);
  // Nodes new to the graph get their place now, while it is built, so that opening
  // the graph finds nothing left to place.
  place_new_nodes(graph);
}

}  // namespace

namespace {
RecordWalk walk_of(const std::vector<journal::Record>& records) {
  return [&](const std::function<void(const journal::Record&)>& use) {
    for (const auto& r : records) use(r);
  };
}
}  // namespace

void rebuild_graph(Graph& g, const std::vector<journal::Record>& records, const std::vector<goals::Goal>& goals,
                   const topic_map::RecordTopics& assigned) {
  rebuild<PlainEdges>(g, walk_of(records), goals, assigned);
}

void rebuild_graph(CompactGraph& g, const std::vector<journal::Record>& records, const std::vector<goals::Goal>& goals,
                   const topic_map::RecordTopics& assigned) {
  rebuild<CompactEdges>(g, walk_of(records), goals, assigned);
}

void rebuild_graph(CompactGraph& g, const RecordWalk& records, const std::vector<goals::Goal>& goals,
                   const topic_map::RecordTopics& assigned) {
  rebuild<CompactEdges>(g, records, goals, assigned);
}

void rebuild_graph(CompactGraph& g, const RecordWalk& records, const std::vector<goals::Goal>& goals,
                   const AssignedTopics& assigned) {
  rebuild<CompactEdges>(g, records, goals, assigned);
}

}  // namespace tesselog::derived
