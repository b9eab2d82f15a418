// The extraction merge. Holds the workspace's write lock from the graph's reload to its save.
#include "usecases/extraction.h"

#include <algorithm>
#include <utility>

#include "graph/store.h"
#include "storage/lock.h"

namespace tesselog::usecases {
bool has_node(const graph::Graph& g, std::string_view id) { return graph::find_node(g, id) != nullptr; }

bool has_edge(const graph::Graph& g, std::string_view id) {
  return std::ranges::any_of(g.edges, [&](const graph::Edge& e) { return e.id == id; });
}

ExtractionAdditions merge_additions(graph::Graph& g, const ExtractionAdditions& found) {
  ExtractionAdditions done;
  for (const auto& name : found.topic_names) {
    // Checked before ensure_topic_node, since that call creates the node: a topic already in the
    // graph is ensured but not reported as added.
    const bool existed = has_node(g, graph::topic_node_id(graph::normalize_topic_name(name)));
    const std::string id = graph::ensure_topic_node(g, name);
    if (existed) continue;
    done.topic_ids.push_back(id);
    const auto* node = graph::find_node(std::as_const(g), id);
    const auto* topic = node ? node->as<graph::Node::Topic>() : nullptr;
    // Reports the name the stored node holds, falling back to the reply's name when no topic node
    // is found under the id.
    done.topic_names.push_back(topic ? topic->name : name);
  }
  for (const auto& e : found.edges) {
    // An edge is dropped when its id is taken or either end is absent, for instance a node removed
    // while the model was answering.
    if (has_edge(g, e.id) || !has_node(g, e.from) || !has_node(g, e.to)) continue;
    g.edges.push_back(e);
    done.edges.push_back(e);
  }
  return done;
}

Result<ExtractionMerged> MergeExtraction::operator()(const Workspace& ws, const ExtractionAdditions& found) const {
  // Taken before the reload, so no other writer can save between the load and this save.
  auto guard = lock(ws);
  graph::Graph current = graph::load_graph(ws.root);
  auto added = merge_additions(current, found);
  auto saved = graph::save_graph(ws.root, std::move(current));
  // On a failed save the merge stays in memory only and no additions are reported.
  if (!saved) return fail(saved.error());
  return ExtractionMerged{std::move(*saved), std::move(added)};
}

}  // namespace tesselog::usecases
