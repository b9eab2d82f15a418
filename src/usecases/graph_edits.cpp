// The graph edit use cases. Each holds the workspace's write lock while it changes
// files.
#include "usecases/graph_edits.h"

#include <algorithm>

#include "derived/views.h"
#include "graph/history.h"
#include "graph/placement.h"
#include "graph/store.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/lock.h"
#include "topic_map/record_topic_map.h"
#include "usecases/follow_ups.h"
#include "util/log.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;

Result<graph::Graph> edited(Result<graph::GraphEdit>&& edit) {
  if (!edit) return fail(edit.error());
  return std::move(edit->graph);
}

// A removed link between a record and a topic must not come back at the next rebuild,
// which links each record to the topics record_topics.json lists for it: the topic
// (matched by its id) leaves the lists of the records the node stands for. Answers
// the lists it changed, for the edit's undo.
std::vector<graph::TopicListChange> unlink_record_topics(const fs::path& root, const graph::Graph& g,
                                                         const std::vector<graph::Edge>& removed) {
  std::vector<graph::TopicListChange> changed;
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
      const auto before = topic_map::RecordTopicMap(root).topics_of(r.filename);
      auto topics = before;
      std::erase_if(topics, [&](const std::string& name) {
        return graph::topic_node_id(graph::normalize_topic_name(name)) == topic->id();
      });
      if (topics.size() == before.size()) continue;
      auto updated = topic_map::RecordTopicMap(root).update(r.filename, topics);
      run_step("unlink_record_topic", updated ? Status{} : Status(fail(updated.error())));
      if (updated) changed.push_back({r.filename, before, std::move(topics)});
    }
  }
  return changed;
}

// `current` moved from `from` towards `to` as far as it still stands: a name `from`
// has and `to` lacks leaves it; a name `to` has and `from` lacks comes back, at its
// place in `to` where the list is long enough. Names changed since by other edits
// stay as they are.
std::vector<std::string> shift_topics(std::vector<std::string> current, const std::vector<std::string>& from,
                                      const std::vector<std::string>& to) {
  const auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::ranges::find(list, name) != list.end();
  };
  std::erase_if(current, [&](const std::string& name) { return has(from, name) && !has(to, name); });
  for (std::size_t i = 0; i < to.size(); ++i) {
    if (has(from, to[i]) || has(current, to[i])) continue;
    current.insert(current.begin() + static_cast<std::ptrdiff_t>(std::min(i, current.size())), to[i]);
  }
  return current;
}

// Undo and redo of an edit that changed the record-topic map: its entries follow the
// graph, for records that are still there. A name whose topic is gone from the graph
// (deleted since) does not come back: the next rebuild would make it a topic again.
void shift_record_topics(const fs::path& root, const std::vector<graph::TopicListChange>& changes,
                         const graph::Graph& g) {
  for (const auto& c : changes) {
    if (!journal::read_record_by_name(root, c.filename)) continue;
    std::vector<std::string> after = c.after;
    std::erase_if(after, [&](const std::string& name) {
      return std::ranges::find(c.before, name) == c.before.end() &&
             !graph::find_node(g, graph::topic_node_id(graph::normalize_topic_name(name)));
    });
    const topic_map::RecordTopicMap map(root);
    auto updated = map.update(c.filename, shift_topics(map.topics_of(c.filename), c.before, after));
    run_step("shift_record_topics", updated ? Status{} : Status(fail(updated.error())));
  }
}

Result<graph::Graph> stepped(const fs::path& root, Result<graph::GraphEdit>&& edit) {
  if (!edit) return fail(edit.error());
  shift_record_topics(root, edit->topic_lists, edit->graph);
  return std::move(edit->graph);
}

}  // namespace

// The rebuild places the nodes it adds, so a graph normally has nothing to place
// here. Nodes still at their placeholder place (an older graph file, or a node added
// by another command) get a place of their own here, once: it is stored, so the
// graph opens the same way every time. The check runs again under the write lock,
// as a writer may have come in between. A workspace that cannot be written still
// shows its graph, placed the same way.
graph::Graph LoadPlacedGraph::operator()(const Workspace& ws) const {
  auto g = graph::load_graph(ws.root);
  if (std::none_of(g.nodes.begin(), g.nodes.end(), graph::is_unplaced)) return g;
  auto guard = lock(ws);
  g = graph::load_graph(ws.root);
  if (graph::place_new_nodes(g) == 0) return g;
  auto saved = graph::save_graph(ws.root, g);
  if (!saved) {
    log::get("tesselog_lib::commands::graph")->warn("[graph] 保存节点位置失败: {}", saved.error());
    return g;
  }
  return std::move(*saved);
}

json::Json PlacedGraphReply::operator()(const Workspace& ws) const {
  if (auto reply = graph::load_graph_reply(ws.root, graph::is_unplaced_at)) return std::move(*reply);
  return graph::graph_reply(load_placed_graph(ws));
}

Result<graph::Graph> MoveNode::operator()(const Workspace& ws, const std::string& node_id, float x, float y) const {
  auto guard = lock(ws);
  return edited(graph::move_graph_node(guard, ws.state->histories, node_id, x, y));
}

Result<graph::Graph> UndoGraph::operator()(const Workspace& ws) const {
  auto guard = lock(ws);
  return stepped(ws.root, graph::undo_graph_edit(guard, ws.state->histories));
}

Result<graph::Graph> RedoGraph::operator()(const Workspace& ws) const {
  auto guard = lock(ws);
  return stepped(ws.root, graph::redo_graph_edit(guard, ws.state->histories));
}

Result<graph::Graph> UpdateEdge::operator()(const Workspace& ws, const graph::Edge& edge, FollowUps follow_ups) const {
  auto guard = lock(ws);
  auto edit = graph::add_edge_with_undo(guard, ws.state->histories, edge);
  if (!edit) return fail(edit.error());
  if (follow_ups == FollowUps::All) refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return std::move(edit->graph);
}

Result<graph::Graph> DeleteEdge::operator()(const Workspace& ws, const std::string& edge_id,
                                            FollowUps follow_ups) const {
  auto guard = lock(ws);
  graph::TopicListsFollowUp unlink;
  if (follow_ups == FollowUps::All) {
    unlink = [&](const graph::Graph& g, const std::vector<graph::Edge>& removed) {
      return unlink_record_topics(ws.root, g, removed);
    };
  }
  auto edit = graph::delete_graph_edge(guard, ws.state->histories, edge_id, unlink);
  if (!edit) return fail(edit.error());
  if (follow_ups == FollowUps::All) refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return std::move(edit->graph);
}

}  // namespace tesselog::usecases
