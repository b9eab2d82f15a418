// The graph view's commands: read the graph, edit it by hand (move a node, create,
// change or delete an edge) with undo and redo, and the graph insights. Every edit
// answers the whole graph as saved; edge edits then refresh the topic pages.
#include <algorithm>

#include "commands/table.h"
#include "derived/views.h"
#include "graph/graph_text.h"
#include "graph/history.h"
#include "graph/insights.h"
#include "graph/placement.h"
#include "graph/store.h"
#include "journal/queries.h"
#include "storage/lock.h"
#include "storage/record_topics.h"
#include "storage/store.h"
#include "util/log.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;

Result<Json> answer(const Result<graph::GraphEdit>& edit) {
  if (!edit) return fail(edit.error());
  return graph::graph_reply(edit->graph);
}

// A removed link between a record and a topic must not come back at the next rebuild,
// which links each record to the topics record_topics.json lists for it: the topic
// (matched by its id) leaves the lists of the records the node stands for.
void unlink_record_topics(const fs::path& root, const graph::Graph& g, const std::vector<graph::Edge>& removed) {
  for (const auto& e : removed) {
    const graph::Node* from = graph::find_node(g, e.from);
    const graph::Node* to = graph::find_node(g, e.to);
    if (!from || !to) continue;
    const graph::Node::Record* record = from->as<graph::Node::Record>() ? from->as<graph::Node::Record>() : to->as<graph::Node::Record>();
    const graph::Node* topic = from->as<graph::Node::Topic>() ? from : to;
    if (!record || !topic->as<graph::Node::Topic>()) continue;
    auto day = journal::read_day_records(root, record->date);
    if (!day) continue;
    for (const auto& r : *day) {
      if (r.time != record->time) continue;
      auto topics = storage::read_topics_of_record(root, r.filename);
      const auto before = topics.size();
      std::erase_if(topics, [&](const std::string& name) {
        return graph::topic_node_id(graph::normalize_topic_name(name)) == topic->id();
      });
      if (topics.size() == before) continue;
      auto updated = storage::update_record_topics(root, r.filename, topics);
      derived::run_step("unlink_record_topic", updated ? Status{} : Status(fail(updated.error())));
    }
  }
}

// The rebuild places the nodes it adds, so a graph normally has nothing to place
// here. Nodes still at their placeholder place (an older graph file, or a node added
// by another command) get a place of their own here, once: it is stored, so the
// graph opens the same way every time. The check runs again under the write lock,
// as a writer may have come in between.
// A workspace that cannot be written still shows its graph, placed the same way.
Result<Json> get_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto g = graph::load_graph(*root);
  if (std::none_of(g.nodes.begin(), g.nodes.end(), graph::is_unplaced)) return graph::graph_reply(g);
  auto guard = storage::lock_workspace(*root);
  g = graph::load_graph(*root);
  if (graph::place_new_nodes(g) == 0) return graph::graph_reply(g);
  auto saved = graph::save_graph(*root, g);
  if (!saved) {
    log::get("tesselog_lib::commands::graph")->warn("[graph] 保存节点位置失败: {}", saved.error());
    return graph::graph_reply(g);
  }
  return graph::graph_reply(*saved);
}

Result<Json> move_node(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto node_id = a.required<std::string>("nodeId");
  const auto x = a.required<float>("x");
  const auto y = a.required<float>("y");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  return answer(graph::move_graph_node(*root, node_id, x, y));
}

Result<Json> undo_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  return answer(graph::undo_graph_edit(*root));
}

Result<Json> redo_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  return answer(graph::redo_graph_edit(*root));
}

Result<Json> update_edge(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto edge = a.required<graph::Edge>("edge");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  auto edit = graph::add_edge_with_undo(*root, edge);
  if (!edit) return fail(edit.error());
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return graph::graph_reply(edit->graph);
}

Result<Json> delete_edge(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto edge_id = a.required<std::string>("edgeId");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  auto edit = graph::delete_graph_edge(*root, edge_id);
  if (!edit) return fail(edit.error());
  unlink_record_topics(*root, edit->graph, edit->removed);
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return graph::graph_reply(edit->graph);
}

Result<Json> get_graph_insights(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return json::raw_json(graph::graph_insights_text(graph::compute_graph_insights(graph::load_graph(*root))));
}

}  // namespace

std::vector<Command> graph_commands() {
  return {
      {"get_graph", Mode::Async, get_graph, Writes::Workspace},
      {"move_node", Mode::Async, move_node, Writes::Workspace},
      {"undo_graph", Mode::Async, undo_graph, Writes::Workspace},
      {"redo_graph", Mode::Async, redo_graph, Writes::Workspace},
      {"update_edge", Mode::Async, update_edge, Writes::Workspace},
      {"delete_edge", Mode::Async, delete_edge, Writes::Workspace},
      {"get_graph_insights", Mode::Async, get_graph_insights, Writes::No},
  };
}

}  // namespace tesselog::commands
