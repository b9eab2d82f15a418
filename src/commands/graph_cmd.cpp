// The graph view's commands: read the graph, edit it by hand (move a node, create,
// change or delete an edge) with undo and redo, and the graph insights. The edits
// call the graph edit use cases (usecases/graph_edits.h) and answer the whole graph
// as saved.
#include "commands/replies.h"
#include "commands/table.h"
#include "graph/graph_text.h"
#include "graph/insights.h"
#include "graph/store.h"
#include "storage/store.h"
#include "usecases/graph_edits.h"

namespace tesselog::commands {
namespace {

// Reading the graph stores the places of nodes added since the last read.
Result<Json> get_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return usecases::placed_graph_reply(*ws);
}

Result<Json> move_node(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto node_id = a.required<std::string>("nodeId");
  const auto x = a.required<float>("x");
  const auto y = a.required<float>("y");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::move_node(*ws, node_id, x, y));
}

Result<Json> undo_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::undo_graph(*ws));
}

Result<Json> redo_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::redo_graph(*ws));
}

Result<Json> update_edge(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto edge = a.required<graph::Edge>("edge");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::update_edge(*ws, edge));
}

Result<Json> delete_edge(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto edge_id = a.required<std::string>("edgeId");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::delete_edge(*ws, edge_id));
}

Result<Json> get_graph_insights(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  // Straight from the file's text; from the loaded graph when the text needs the strict reader.
  std::optional<graph::GraphInsights> insights;
  const bool read = graph::load_graph_views(*root, [&](auto nodes, auto edges) {
    insights = graph::compute_graph_insights(nodes, edges);
  });
  if (!read) insights = graph::compute_graph_insights(graph::load_graph(*root));
  return graph::graph_insights_reply(*insights);
}

}  // namespace

std::vector<Command> graph_commands() {
  return {
      {"get_graph", Mode::Async, {"root"}, get_graph, usecases::load_placed_graph},
      {"move_node", Mode::Async, {"root", "nodeId", "x", "y"}, move_node, usecases::move_node},
      {"undo_graph", Mode::Async, {"root"}, undo_graph, usecases::undo_graph},
      {"redo_graph", Mode::Async, {"root"}, redo_graph, usecases::redo_graph},
      {"update_edge", Mode::Async, {"root", "edge"}, update_edge, usecases::update_edge},
      {"delete_edge", Mode::Async, {"root", "edgeId"}, delete_edge, usecases::delete_edge},
      {"get_graph_insights", Mode::Async, {"root"}, get_graph_insights},
  };
}

}  // namespace tesselog::commands
