#include "derived/rebuild.h"

#include <algorithm>
#include <bit>
#include <optional>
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

// Keeps the topic nodes and the edges with a topic at either end; drops the rest.
void keep_topics(Graph& g) {
  std::unordered_set<std::string> topics;
  for (const auto& n : g.nodes) {
    if (n.as<Node::Topic>()) topics.insert(n.id());
  }
  std::erase_if(g.edges, [&](const Edge& e) { return !topics.contains(e.from) && !topics.contains(e.to); });
  std::erase_if(g.nodes, [](const Node& n) { return !n.as<Node::Topic>(); });
}

// Indices into one of the graph's lists, filed by a 64-bit hash of what they are
// looked up by (an id, or an edge's two ends): open addressing with linear probing
// in one array, each slot an index and the upper half of its hash, which rules out
// most other entries without reading the list; the caller checks the rest. A
// removed entry leaves a marker that searches step over. `Rehash` gives an index's
// hash again when the table grows. A large graph's rebuild keeps 8 bytes a slot
// and no allocation per entry.
template <class Rehash>
class FlatIndex {
 public:
  explicit FlatIndex(Rehash rehash) : rehash_(rehash) {}

  void reserve(std::size_t n) {
    if (n * 10 > slots_.size() * 7) grow(std::bit_ceil(std::max<std::size_t>(16, n * 2)));
  }

  // Calls `each(index)` for the entries filed under `h` until it answers true.
  template <class Each>
  void find(std::uint64_t h, Each each) const {
    if (slots_.empty()) return;
    const std::uint32_t tag = tag_of(h);
    for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.index == kEmpty) return;
      if (slot.index != kGone && slot.tag == tag && each(slot.index)) return;
    }
  }

  void insert(std::uint64_t h, std::uint32_t index) {
    reserve(used_ + 1);
    place(h, index);
    ++used_;
  }

  void erase(std::uint64_t h, std::uint32_t index) {
    if (slots_.empty()) return;
    for (std::size_t s = h & mask_; slots_[s].index != kEmpty; s = (s + 1) & mask_) {
      if (slots_[s].index == index) {
        slots_[s].index = kGone;
        return;
      }
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu, kGone = 0xfffffffeu;
  struct Slot {
    std::uint32_t index = kEmpty;
    std::uint32_t tag = 0;
  };
  static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  void place(std::uint64_t h, std::uint32_t index) {
    std::size_t s = h & mask_;
    while (slots_[s].index != kEmpty) s = (s + 1) & mask_;
    slots_[s] = {index, tag_of(h)};
  }

  void grow(std::size_t size) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    mask_ = size - 1;
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty || slot.index == kGone) continue;
      place(rehash_(slot.index), slot.index);
      ++used_;
    }
  }

  Rehash rehash_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;  // entries and markers
};

std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// The graph with its lookups indexed: the same find-or-add and upsert rules as the
// model's helpers (first match in list order wins), without scanning the lists.
class IndexedGraph {
 public:
  explicit IndexedGraph(Graph& g)
      : g_(g),
        nodes_(NodeHash{&g.nodes}),
        ids_(EdgeHash{&g.edges}),
        pairs_(PairHash{&g.edges}) {
    // Room for what the lists have room for: a rebuild reserves its nodes and edges
    // first, so the indexes are not rehashed as they grow.
    nodes_.reserve(g_.nodes.capacity());
    ids_.reserve(g_.edges.capacity());
    pairs_.reserve(g_.edges.capacity());
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) index_node(static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < g_.edges.size(); ++i) index_edge(i);
  }

  Node* find_node(std::string_view id) {
    const auto i = node_index(id);
    return i ? &g_.nodes[*i] : nullptr;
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
    if (const auto known = node_index(id)) {
      index = *known;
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
    if (const auto known = edge_index(e.id)) {
      const std::uint32_t i = *known;
      pairs_.erase(pair_hash(g_.edges[i].from, g_.edges[i].to), i);
      g_.edges[i] = std::move(e);
      pairs_.insert(pair_hash(g_.edges[i].from, g_.edges[i].to), i);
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
    pairs_.find(pair_hash(from, to), [&](std::uint32_t i) {
      const Edge& e = g_.edges[i];
      if (e.from == from && e.to == to) use(i);
      return false;
    });
  }
  // The first node or edge of an id.
  template <class Index, class IdOf>
  static std::optional<std::uint32_t> first_of(const Index& index, std::string_view id, IdOf id_of) {
    std::optional<std::uint32_t> found;
    index.find(text_hash(id), [&](std::uint32_t i) {
      if (id_of(i) == id) found = i;
      return found.has_value();
    });
    return found;
  }
  std::optional<std::uint32_t> node_index(std::string_view id) const {
    return first_of(nodes_, id, [this](std::uint32_t i) -> std::string_view { return g_.nodes[i].id(); });
  }
  std::optional<std::uint32_t> edge_index(std::string_view id) const {
    return first_of(ids_, id, [this](std::uint32_t i) -> std::string_view { return g_.edges[i].id; });
  }
  void push_node(Node n) {
    g_.nodes.push_back(std::move(n));
    index_node(static_cast<std::uint32_t>(g_.nodes.size() - 1));
  }
  void index_node(std::uint32_t i) {
    // A later node of the same id is not its first.
    if (!node_index(g_.nodes[i].id())) nodes_.insert(text_hash(g_.nodes[i].id()), i);
  }
  void index_edge(std::size_t i) {
    const auto at = static_cast<std::uint32_t>(i);
    if (!edge_index(g_.edges[i].id)) ids_.insert(text_hash(g_.edges[i].id), at);
    pairs_.insert(pair_hash(g_.edges[i].from, g_.edges[i].to), at);
  }

  struct NodeHash {
    const std::vector<Node>* nodes;
    std::uint64_t operator()(std::uint32_t i) const { return text_hash((*nodes)[i].id()); }
  };
  struct EdgeHash {
    const std::vector<Edge>* edges;
    std::uint64_t operator()(std::uint32_t i) const { return text_hash((*edges)[i].id); }
  };
  struct PairHash {
    const std::vector<Edge>* edges;
    std::uint64_t operator()(std::uint32_t i) const { return pair_hash((*edges)[i].from, (*edges)[i].to); }
  };

  Graph& g_;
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

// Room for every node and edge the rebuild may add, taken at once: lists grown by
// doubling would hold up to twice their entries, and both copies while they move.
// The goal–topic edges come last, once every record has been seen; their room is
// counted here too (each distinct goal and topic name together, at most one edge),
// or the whole edge list would move once more just for them.
void reserve_for_records(Graph& g, const std::vector<journal::Record>& records, std::size_t goal_count,
                         const topic_map::RecordTopics& assigned) {
  std::size_t edges = 0;
  std::unordered_set<std::string_view> distinct;
  struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
      return std::hash<std::string_view>{}(p.first) * 31 + std::hash<std::string_view>{}(p.second);
    }
  };
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> goal_topic;
  std::vector<std::string_view> names;
  for (const auto& record : records) {
    if (record.goal) ++edges;
    record_topic_names(record, assigned, names);
    edges += names.size();
    distinct.insert(names.begin(), names.end());
    if (record.goal) {
      const std::string_view goal = std::string_view(*record.goal).substr(0, record.goal->find('/'));
      for (const auto name : names) goal_topic.emplace(goal, name);
    }
  }
  edges += goal_topic.size();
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
