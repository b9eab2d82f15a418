// The graph view's commands: read the graph, edit it by hand (move a node, create,
// change or delete an edge) with undo and redo, and the graph insights. The edits
// are the graph edit use cases (usecases/graph_edits.h) and answer the whole graph
// as saved.
#include "commands/table.h"
#include "graph/graph_text.h"
#include "graph/insights.h"
#include "usecases/graph_edits.h"
#include "usecases/reads.h"

namespace tesselog::commands {
namespace {

auto move_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("nodeId"), a.required<float>("x"),
                    a.required<float>("y")};
}

auto edge_args(const Args& a) { return std::tuple{workspace_arg(a), a.required<graph::Edge>("edge")}; }

auto edge_id_args(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("edgeId")}; }

Json graph_answer(const graph::Graph& g) { return graph::graph_reply(g); }

Json insights_answer(const graph::GraphInsights& insights) { return graph::graph_insights_reply(insights); }

}  // namespace

std::vector<Command> graph_commands() {
  namespace u = usecases;
  return {
      // Reading the graph stores the places of nodes added since the last read.
      entry<u::PlacedGraphReply>("get_graph", Mode::Async, {"root"}, root_only, as_is),
      entry<u::MoveNode>("move_node", Mode::Async, {"root", "nodeId", "x", "y"}, move_args, graph_answer),
      entry<u::UndoGraph>("undo_graph", Mode::Async, {"root"}, root_only, graph_answer),
      entry<u::RedoGraph>("redo_graph", Mode::Async, {"root"}, root_only, graph_answer),
      entry<u::UpdateEdge>("update_edge", Mode::Async, {"root", "edge"}, edge_args, graph_answer),
      entry<u::DeleteEdge>("delete_edge", Mode::Async, {"root", "edgeId"}, edge_id_args, graph_answer),
      entry<u::ReadGraphInsights>("get_graph_insights", Mode::Async, {"root"}, root_only, insights_answer),
  };
}

}  // namespace tesselog::commands
