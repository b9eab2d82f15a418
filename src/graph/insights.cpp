#include "graph/insights.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

#include "graph/reply_bytes.h"

namespace tesselog::graph {

namespace {

constexpr int kIterations = 20;
constexpr double kDamping = 0.85;
constexpr std::size_t kTopCount = 10;
constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

using Nodes = std::span<const TextNode>;
using Edges = std::span<const TextEdge>;

std::string node_label(const TextNode& n) {
  if (n.type == "record") return n.title.empty() ? std::string(n.date) + " " + std::string(n.time) : std::string(n.title);
  return std::string(n.name);
}

// The node's kind as a text that outlives the graph.
std::string_view kind_of(const TextNode& n) {
  if (n.type == "record") return "record";
  if (n.type == "goal") return "goal";
  return "topic";
}

// The graph with every id (node or edge end) numbered once, in byte order, and the
// neighbour lists as ranges of one index array.
struct Indexed {
  std::vector<std::string_view> names;  // by index, ascending bytes
  std::vector<std::uint32_t> node_at;   // node-list entry → id index
  std::vector<std::uint32_t> last_node;  // id index → its last node-list entry, or kNone
  std::vector<std::uint32_t> offsets;    // id index → start of its neighbours; size names+1
  std::vector<std::uint32_t> adjacent;   // neighbour indexes, each list ascending, no repeats

  std::uint32_t degree(std::uint32_t id) const { return offsets[id + 1] - offsets[id]; }
};

// Numbers texts in the order first seen: an open-addressing table whose slots hold
// the hash tag, the length and where the text is. The texts are not copied: they
// are the graph's own ids, which outlive the index.
class Interner {
 public:
  explicit Interner(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    slots_.assign(cap, Slot{});
    names_.reserve(expected);
  }

  std::uint32_t intern(std::string_view s) { return intern_hashed(s, std::hash<std::string_view>{}(s)); }

  // The same as `intern` on each text in order, a batch at a time: the table's slots
  // and the texts they point to are fetched ahead for the whole batch, since most of
  // the time of a lookup goes in waiting for them.
  template <class TextAt>
  void intern_all(std::size_t n, TextAt text_at, std::uint32_t* out) {
    constexpr std::size_t kBatch = 16;
    std::size_t hashes[kBatch];
    for (std::size_t first = 0; first < n; first += kBatch) {
      const std::size_t count = std::min(kBatch, n - first);
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = 0; i < count; ++i) {
        hashes[i] = std::hash<std::string_view>{}(text_at(first + i));
        __builtin_prefetch(&slots_[hashes[i] & mask]);
      }
      for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = slots_[hashes[i] & mask];
        if (slot.data) __builtin_prefetch(slot.data);
      }
      for (std::size_t i = 0; i < count; ++i) out[first + i] = intern_hashed(text_at(first + i), hashes[i]);
    }
  }

  std::size_t size() const { return names_.size(); }
  std::string_view name(std::uint32_t i) const { return names_[i]; }

 private:
  struct Slot {
    const char* data = nullptr;
    std::uint32_t tag = 0;  // 0 marks a free slot
    std::uint32_t size = 0;
    std::uint32_t index = 0;
  };

  std::uint32_t intern_hashed(std::string_view s, std::size_t h) {
    const auto tag = static_cast<std::uint32_t>(h >> 32) | 1u;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.tag == 0) {
        slot = {s.data(), tag, static_cast<std::uint32_t>(s.size()), static_cast<std::uint32_t>(names_.size())};
        names_.push_back(s);
        if (names_.size() * 2 > slots_.size()) grow();
        return static_cast<std::uint32_t>(names_.size() - 1);
      }
      if (slot.tag == tag && slot.size == s.size() && std::string_view(slot.data, slot.size) == s) return slot.index;
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.tag == 0) continue;
      std::size_t i = std::hash<std::string_view>{}(name(s.index)) & mask;
      while (slots_[i].tag != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> names_;
};

Indexed index_graph(Nodes nodes, Edges edge_list) {
  Indexed ix;
  Interner interner(nodes.size() + 16);

  std::vector<std::uint32_t> node_ids(nodes.size());
  interner.intern_all(nodes.size(), [&](std::size_t i) -> std::string_view { return nodes[i].id; }, node_ids.data());
  // Both ends of every edge, numbered in edge order (from, then to).
  std::vector<std::uint32_t> ends(2 * edge_list.size());
  interner.intern_all(
      ends.size(),
      [&](std::size_t i) -> std::string_view {
        const TextEdge& e = edge_list[i / 2];
        return i % 2 ? e.to : e.from;
      },
      ends.data());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  links.reserve(edge_list.size());
  for (std::size_t i = 0; i < edge_list.size(); ++i) {
    if (ends[2 * i] != ends[2 * i + 1]) links.emplace_back(ends[2 * i], ends[2 * i + 1]);  // a self-loop joins nothing
  }
  ends = {};
  std::vector<std::string_view> seen_names;
  seen_names.reserve(interner.size());
  for (std::uint32_t i = 0; i < interner.size(); ++i) seen_names.push_back(interner.name(i));

  // Renumber in byte order, so that index order is text order from here on.
  const std::size_t m = seen_names.size();
  // Sorted by (first eight bytes as one big-endian number, whole text): the number
  // orders as the bytes do, and most comparisons end on it without touching the text.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::string_view name = seen_names[i];
    std::uint64_t key = 0;
    for (std::size_t b = 0; b < 8; ++b) key = (key << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    keyed[i] = {key, i};
  }
  std::ranges::sort(keyed, [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return seen_names[a.second] < seen_names[b.second];
  });
  std::vector<std::uint32_t> by_bytes(m);
  for (std::uint32_t i = 0; i < m; ++i) by_bytes[i] = keyed[i].second;
  std::vector<std::uint32_t> renumber(m);
  ix.names.resize(m);
  for (std::uint32_t pos = 0; pos < m; ++pos) {
    renumber[by_bytes[pos]] = pos;
    ix.names[pos] = seen_names[by_bytes[pos]];
  }

  ix.node_at.reserve(node_ids.size());
  ix.last_node.assign(m, kNone);
  for (std::uint32_t i = 0; i < node_ids.size(); ++i) {
    const auto id = renumber[node_ids[i]];
    ix.node_at.push_back(id);
    ix.last_node[id] = i;
  }

  // Neighbour lists: count, place, then sort and drop repeats in each list.
  std::vector<std::uint32_t> fill(m + 1, 0);
  for (auto& [a, b] : links) {
    a = renumber[a];
    b = renumber[b];
    ++fill[a + 1];
    ++fill[b + 1];
  }
  for (std::size_t i = 0; i < m; ++i) fill[i + 1] += fill[i];
  std::vector<std::uint32_t> raw(fill[m]);
  std::vector<std::uint32_t> cursor(fill.begin(), fill.end() - 1);
  for (const auto& [a, b] : links) {
    raw[cursor[a]++] = b;
    raw[cursor[b]++] = a;
  }
  ix.offsets.assign(m + 1, 0);
  ix.adjacent.reserve(raw.size());
  for (std::size_t id = 0; id < m; ++id) {
    auto first = raw.begin() + fill[id];
    auto last = raw.begin() + fill[id + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    ix.adjacent.insert(ix.adjacent.end(), first, last);
    ix.offsets[id + 1] = static_cast<std::uint32_t>(ix.adjacent.size());
  }
  return ix;
}

ScoredNode scored(Nodes nodes, const Indexed& ix, std::uint32_t id, double score) {
  const TextNode& n = nodes[ix.last_node[id]];
  const auto d = ix.degree(id);
  return ScoredNode{std::string(ix.names[id]), node_label(n), kind_of(n), score,
                    d > 0 ? std::optional<std::uint64_t>(d) : std::nullopt};
}

std::vector<ScoredNode> page_rank(Nodes g, const Indexed& ix) {
  const std::size_t n = ix.node_at.size();
  if (n == 0) return {};
  const std::size_t m = ix.names.size();

  // The distinct node ids in first-occurrence order.
  std::vector<std::uint32_t> nodes;
  {
    std::vector<bool> listed(m, false);
    for (auto id : ix.node_at) {
      if (!listed[id]) {
        listed[id] = true;
        nodes.push_back(id);
      }
    }
  }

  const double nd = static_cast<double>(n);
  const double teleport = (1.0 - kDamping) / nd;
  std::vector<double> rank(m, 0.0);
  for (auto id : nodes) rank[id] = 1.0 / nd;
  // share[u] = rank[u] / degree(u); 0 for an id that is no node (it has no rank),
  // which adds nothing exactly.
  std::vector<double> share(m, 0.0);
  std::vector<double> next(m, 0.0);
  for (int it = 0; it < kIterations; ++it) {
    for (auto u : nodes) {
      if (const auto d = ix.degree(u); d > 0) share[u] = rank[u] / static_cast<double>(d);
    }
    for (auto v : nodes) {
      double s = 0.0;
      for (auto k = ix.offsets[v]; k < ix.offsets[v + 1]; ++k) s += share[ix.adjacent[k]];
      next[v] = kDamping * s + teleport;
    }
    std::swap(rank, next);
  }

  std::stable_sort(nodes.begin(), nodes.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] > rank[b]; });
  double sum = 0.0;
  for (auto id : nodes) sum += rank[id];
  std::vector<ScoredNode> out;
  out.reserve(nodes.size());
  for (auto id : nodes) out.push_back(scored(g, ix, id, sum > 0 ? rank[id] / sum : rank[id]));
  return out;
}

// Every node-list entry, by degree descending, ties in list order (a stable counting
// sort: degrees are small whole numbers).
std::vector<std::uint32_t> by_degree_descending(const Indexed& ix) {
  const std::size_t n = ix.node_at.size();
  std::uint32_t max_degree = 0;
  for (auto id : ix.node_at) max_degree = std::max(max_degree, ix.degree(id));
  std::vector<std::uint32_t> start(static_cast<std::size_t>(max_degree) + 2, 0);
  for (auto id : ix.node_at) ++start[max_degree - ix.degree(id) + 1];
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<std::uint32_t> out(n);
  for (std::uint32_t i = 0; i < n; ++i) out[start[max_degree - ix.degree(ix.node_at[i])]++] = i;
  return out;
}

// The first `k` of `items` as a stable sort by `before` would order them.
template <class T, class Before>
void keep_first_stable(std::vector<T>& items, std::size_t k, Before before) {
  std::vector<std::uint32_t> order(items.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t keep = std::min(k, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](std::uint32_t a, std::uint32_t b) {
                      if (before(items[a], items[b])) return true;
                      if (before(items[b], items[a])) return false;
                      return a < b;
                    });
  std::vector<T> out;
  out.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(std::move(items[order[i]]));
  items = std::move(out);
}

// Community number by id index (kNone: in none); `count` receives the number of
// communities.
std::vector<std::uint32_t> find_communities(const Indexed& ix, std::size_t& count) {
  const std::size_t n = ix.node_at.size();
  std::vector<std::uint32_t> community(ix.names.size(), kNone);
  if (n < 3) {
    for (auto id : ix.node_at) community[id] = 0;
    count = 1;
    return community;
  }
  const std::size_t k = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n)))));
  const std::size_t cap = std::max<std::size_t>(1, n / k);

  const std::vector<std::uint32_t> seeds = by_degree_descending(ix);

  std::vector<std::uint32_t> seen(ix.names.size(), 0);  // the walk that saw an id
  std::uint32_t walk = 0;
  std::vector<std::uint32_t> stack, members;
  std::size_t c = 0;
  for (auto entry : seeds) {
    const auto seed = ix.node_at[entry];
    if (community[seed] != kNone) continue;
    if (c >= k) {
      community[seed] = static_cast<std::uint32_t>(c % k);
      continue;
    }
    ++walk;
    stack.assign(1, seed);
    seen[seed] = walk;
    members.clear();
    while (!stack.empty()) {
      const auto top = stack.back();
      stack.pop_back();
      if (members.size() == cap) break;  // what is still on the stack stays free
      members.push_back(top);
      for (auto k2 = ix.offsets[top]; k2 < ix.offsets[top + 1]; ++k2) {
        const auto u = ix.adjacent[k2];
        if (seen[u] == walk || community[u] != kNone) continue;
        seen[u] = walk;
        stack.push_back(u);
      }
    }
    for (auto id : members) community[id] = static_cast<std::uint32_t>(c);
    ++c;
  }
  count = c;
  return community;
}

}  // namespace

GraphInsights compute_graph_insights(std::span<const TextNode> g, std::span<const TextEdge> edges) {
  const Indexed ix = index_graph(g, edges);
  GraphInsights out;
  out.pagerank = page_rank(g, ix);

  std::size_t count = 0;
  const auto community = find_communities(ix, count);
  out.communities.resize(count);
  if (ix.node_at.size() < 3) {
    for (auto id : ix.node_at) out.communities[0].emplace_back(ix.names[id]);
  } else {
    for (std::uint32_t id = 0; id < ix.names.size(); ++id) {
      if (community[id] != kNone) out.communities[community[id]].emplace_back(ix.names[id]);
    }
  }

  // God nodes: every node-list entry with a neighbour, by degree.
  std::vector<std::uint32_t> linked;
  for (std::uint32_t i = 0; i < ix.node_at.size(); ++i) {
    if (ix.degree(ix.node_at[i]) > 0) linked.push_back(i);
  }
  {
    auto by_degree = linked;
    keep_first_stable(by_degree, kTopCount, [&](std::uint32_t a, std::uint32_t b) {
      return ix.degree(ix.node_at[a]) > ix.degree(ix.node_at[b]);
    });
    for (auto i : by_degree) {
      const auto id = ix.node_at[i];
      out.god_nodes.push_back(scored(g, ix, id, static_cast<double>(ix.degree(id))));
    }
  }

  // Bridges: the distinct communities among each linked entry's neighbours.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> bridges;  // entry, communities linked
  std::vector<std::uint32_t> counted(count, kNone);
  for (auto i : linked) {
    const auto id = ix.node_at[i];
    std::uint64_t linked_count = 0;
    for (auto k = ix.offsets[id]; k < ix.offsets[id + 1]; ++k) {
      const auto c = community[ix.adjacent[k]];
      if (c == kNone || counted[c] == i) continue;
      counted[c] = i;
      ++linked_count;
    }
    if (linked_count >= 2) bridges.emplace_back(i, linked_count);
  }
  keep_first_stable(bridges, kTopCount, [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [entry, linked_count] : bridges) {
    const auto id = ix.node_at[entry];
    const TextNode& n = g[ix.last_node[id]];
    out.bridges.push_back(BridgeNode{std::string(ix.names[id]), node_label(n), kind_of(n), linked_count});
  }
  return out;
}

GraphInsights compute_graph_insights(const Graph& g) {
  std::vector<TextNode> nodes;
  nodes.reserve(g.nodes.size());
  for (const Node& n : g.nodes) {
    TextNode t{n.type_name(), n.id()};
    if (auto r = n.as<Node::Record>()) {
      t.date = r->date, t.time = r->time, t.title = r->title;
    } else if (auto goal = n.as<Node::Goal>()) {
      t.name = goal->name;
    } else {
      t.name = n.as<Node::Topic>()->name;
    }
    nodes.push_back(t);
  }
  std::vector<TextEdge> edges;
  edges.reserve(g.edges.size());
  for (const Edge& e : g.edges) edges.push_back({e.from, e.to});
  return compute_graph_insights(nodes, edges);
}

// ---- JSON ----

namespace {
// An entry's id, label and kind, opening its object.
void write_head(ReplyBytes& out, bool first, std::string_view id, std::string_view label, std::string_view type) {
  out.member(first ? R"({"id":)" : R"(,{"id":)", id);
  out.member(R"(,"label":)", label);
  out.member(R"(,"nodeType":)", type);
}

void write_scored(ReplyBytes& out, const std::vector<ScoredNode>& nodes) {
  out.ch('[');
  bool first = true;
  for (const auto& s : nodes) {
    write_head(out, first, s.id, s.label, s.node_type);
    first = false;
    out.lit(R"(,"score":)");
    out.number(s.score);
    if (s.degree) {
      out.lit(R"(,"degree":)");
      out.unsigned_number(*s.degree);
    }
    out.ch('}');
  }
  out.ch(']');
}

ReplyBytes insights_bytes(const GraphInsights& insights) {
  std::size_t expected = 64 + (insights.pagerank.size() + insights.god_nodes.size() + insights.bridges.size()) * 120;
  for (const auto& c : insights.communities) expected += 16 + c.size() * 24;
  ReplyBytes out(expected);
  out.lit(R"({"pagerank":)");
  write_scored(out, insights.pagerank);
  out.lit(R"(,"communities":{)");
  for (std::size_t c = 0; c < insights.communities.size(); ++c) {
    if (c > 0) out.ch(',');
    out.ch('"');
    out.unsigned_number(c);
    out.lit("\":[");
    bool first = true;
    for (const auto& id : insights.communities[c]) {
      if (!first) out.ch(',');
      first = false;
      out.str(id);
    }
    out.ch(']');
  }
  out.lit(R"(},"godNodes":)");
  write_scored(out, insights.god_nodes);
  out.lit(R"(,"bridges":[)");
  bool first = true;
  for (const auto& b : insights.bridges) {
    write_head(out, first, b.id, b.label, b.node_type);
    first = false;
    out.lit(R"(,"communitiesLinked":)");
    out.unsigned_number(b.communities_linked);
    out.ch('}');
  }
  out.lit("]}");
  return out;
}
}  // namespace

std::string graph_insights_text(const GraphInsights& insights) { return std::string(insights_bytes(insights).view()); }

json::Json graph_insights_reply(const GraphInsights& insights) { return insights_bytes(insights).take(); }

// Both value forms are the text read back, so the three answers never differ.
json::Json graph_insights_to_json(const GraphInsights& insights) { return *json::parse(graph_insights_text(insights)); }

nlohmann::json graph_insights_to_json_value(const GraphInsights& insights) {
  return nlohmann::json::parse(graph_insights_text(insights));
}

}  // namespace tesselog::graph
