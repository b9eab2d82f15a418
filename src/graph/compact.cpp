/*
 * Builds and reads back the compact graph. `make_edge` interns the texts of both ends of an edge
 * in the id table and keeps the edge's id as a code when it is "e_{from}_{to}" or
 * "g2t_{from}_{to}"; any other id goes into `own_ids`. `edge_id`, `edge_id_is` and `edge` rebuild
 * or compare that id from the two ends. `compact_graph` and `plain_graph` convert a whole graph
 * through these, keeping the edges in their order.
 */
#include "graph/compact.h"

namespace tesselog::graph {

namespace {

// Whether `id` is "{prefix}{from}_{to}".
bool joins(std::string_view id, std::string_view prefix, std::string_view from, std::string_view to) {
  // The size test comes first, so the prefix, `from` and '_' checks plus `ends_with(to)` pin every
  // byte. For prefix "e_", from "a" and to "b", the id must be 5 bytes long and be "e_a_b".
  return id.size() == prefix.size() + from.size() + 1 + to.size() && id.starts_with(prefix) &&
         id.substr(prefix.size(), from.size()) == from && id[prefix.size() + from.size()] == '_' && id.ends_with(to);
}

}  // namespace

std::uint32_t IdTable::intern(std::string_view text) {
  // A known text keeps its first number, so numbers stay dense from 0 in first-seen order.
  if (const auto known = find(text)) return *known;
  texts_->emplace_back(text);
  const auto n = static_cast<std::uint32_t>(texts_->size() - 1);
  index_.insert(text_hash(text), n);
  return n;
}

std::optional<std::uint32_t> IdTable::find(std::string_view text) const {
  std::optional<std::uint32_t> found;
  // Only entries filed under the same hash are compared with the stored text, and answering true
  // stops the probe at the first equal text.
  index_.find(text_hash(text), [&](std::uint32_t i) {
    if ((*texts_)[i] == text) found = i;
    return found.has_value();
  });
  return found;
}

void IdTable::copy_from(const IdTable& o) {
  // Interning `o`'s texts in their order gives this table the same numbering.
  for (const auto& t : *o.texts_) intern(t);
}

std::string_view CompactGraph::edge_id(std::size_t i, std::string& out) const {
  const CompactEdge& e = edges[i];
  // Codes from `kOwnIds` up index `own_ids`: code 2 is `own_ids[0]`.
  if (e.id >= CompactEdge::kOwnIds) return own_ids[e.id - CompactEdge::kOwnIds];
  // The rebuilt id lives in `out`, and the returned view refers to it, so `out` must outlive the
  // view.
  out.assign(e.id == CompactEdge::kPairId ? "e_" : "g2t_");
  out.append(ids.text(e.from)).push_back('_');
  out.append(ids.text(e.to));
  return out;
}

bool CompactGraph::edge_id_is(std::size_t i, std::string_view id) const {
  const CompactEdge& e = edges[i];
  if (e.id >= CompactEdge::kOwnIds) return own_ids[e.id - CompactEdge::kOwnIds] == id;
  // Compares piecewise, without building the id text.
  return joins(id, e.id == CompactEdge::kPairId ? "e_" : "g2t_", ids.text(e.from), ids.text(e.to));
}

Edge CompactGraph::edge(std::size_t i) const {
  const CompactEdge& e = edges[i];
  std::string buffer;
  std::string id(edge_id(i, buffer));
  return Edge{std::move(id), std::string(ids.text(e.from)), std::string(ids.text(e.to)), e.weight, e.source, e.confirmed};
}

CompactEdge CompactGraph::make_edge(const Edge& e) {
  return make_edge(e.id, e.from, e.to, e.weight, e.source, e.confirmed);
}

CompactEdge CompactGraph::make_edge(std::string_view id, std::string_view from, std::string_view to, float weight,
                                    EdgeSource source, bool confirmed) {
  // Both ends are interned before the id is examined, so even an edge with its own id adds its end
  // texts to the table.
  CompactEdge c{ids.intern(from), ids.intern(to), CompactEdge::kPairId, weight, source, confirmed};
  if (joins(id, "e_", from, to)) return c;
  if (joins(id, "g2t_", from, to)) {
    c.id = CompactEdge::kGoalTopicId;
    return c;
  }
  // Own ids are appended in arrival order, and the code is the position plus `kOwnIds`.
  c.id = static_cast<std::uint32_t>(CompactEdge::kOwnIds + own_ids.size());
  own_ids.emplace_back(id);
  return c;
}

std::vector<std::uint32_t> CompactGraph::first_nodes() const {
  std::vector<std::uint32_t> out(ids.size(), kNoNode);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const auto n = ids.find(nodes[i].id());
    // Only the first node with a given id is recorded, and node ids absent from the table are
    // skipped.
    if (n && out[*n] == kNoNode) out[*n] = i;
  }
  return out;
}

CompactGraph compact_graph(Graph g) {
  CompactGraph c;
  c.version = std::move(g.version);
  c.layout = std::move(g.layout);
  c.nodes = std::move(g.nodes);
  c.edges.reserve(g.edges.size());
  // Only edge ends are interned, in edge order, so the table's numbering follows the edges, not
  // the nodes.
  for (const auto& e : g.edges) c.edges.push_back(c.make_edge(e));
  return c;
}

Graph plain_graph(const CompactGraph& g) {
  Graph out{g.version, g.nodes, {}, g.layout};
  out.edges.reserve(g.edges.size());
  for (std::size_t i = 0; i < g.edges.size(); ++i) out.edges.push_back(g.edge(i));
  return out;
}

KindCounts count_kinds(const std::vector<Node>& nodes) {
  KindCounts c;
  for (const auto& n : nodes) {
    if (n.as<Node::Record>()) ++c.records;
    if (n.as<Node::Goal>()) ++c.goals;
    if (n.as<Node::Topic>()) ++c.topics;
  }
  return c;
}

}  // namespace tesselog::graph
