// The board and topic commands: the topic and goal boards; creating, renaming
// (merging), deleting topics; linking records to a topic; linking a topic to a goal
// and unlinking it. The topic commands keep `.system/record_topics.json` in step,
// matching its entries by topic id, so a renamed or deleted topic cannot come back at
// the next rebuild. Every command that writes holds the workspace write lock.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "commands/table.h"
#include "derived/boards.h"
#include "derived/views.h"
#include "goals/store.h"
#include "graph/goal_nodes.h"
#include "graph/history.h"
#include "graph/graph_text.h"
#include "graph/store.h"
#include "journal/store.h"
#include "storage/lock.h"
#include "storage/record_topics.h"
#include "storage/store.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;

bool begins_with(std::string_view id, std::string_view prefix) {
  return id.size() >= 2 && id.substr(0, 2) == prefix;
}

std::string id_of_topic_name(std::string_view name) {
  return graph::topic_node_id(graph::normalize_topic_name(name));
}

graph::Node::Topic* first_topic(graph::Graph& g, std::string_view id) {
  for (auto& n : g.nodes) {
    if (auto* t = n.as<graph::Node::Topic>(); t && t->id == id) return t;
  }
  return nullptr;
}

// Takes a topic node and its edges out of the graph and answers its name; refuses a
// missing topic and one that a record still links to (nothing changed then).
Result<std::string> remove_topic_node(graph::Graph& g, const std::string& id) {
  const graph::Node::Topic* topic = first_topic(g, id);
  if (!topic) return fail("主题节点 " + json::excerpt(id) + " 不存在");
  std::string name = topic->name;
  for (const auto& e : g.edges) {
    if (e.from != id && e.to != id) continue;
    const std::string& other = e.from == id ? e.to : e.from;
    if (begins_with(other, "r_")) return fail("主题「" + json::excerpt(name) + "」仍有记录关联，请先将其记录移到未分类后再删除");
  }
  std::erase_if(g.edges, [&](const graph::Edge& e) { return e.from == id || e.to == id; });
  std::erase_if(g.nodes, [&](const graph::Node& n) { return n.id() == id; });
  return name;
}

// Drops the removed topics (by id) from every record's topic list, and records whose
// list empties; writes only when something went. A failed write is ignored.
void forget_record_topics(const fs::path& root, const std::unordered_set<std::string>& removed_ids) {
  auto file = storage::read_record_topics_file(root);
  bool changed = false;
  for (auto it = file.map.begin(); it != file.map.end();) {
    const auto before = it->second.size();
    std::erase_if(it->second, [&](const std::string& entry) { return removed_ids.contains(id_of_topic_name(entry)); });
    changed |= it->second.size() != before;
    it = it->second.empty() ? file.map.erase(it) : std::next(it);
  }
  if (changed) (void)storage::write_record_topics_file(root, file);
}

// Removes the edges from any goal to the topic; answers how many went.
std::size_t remove_goal_edges(graph::Graph& g, const std::string& topic_id) {
  return std::erase_if(g.edges, [&](const graph::Edge& e) { return e.to == topic_id && begins_with(e.from, "g_"); });
}

graph::Edge user_edge(std::string id, std::string from, std::string to) {
  return graph::Edge{std::move(id), std::move(from), std::move(to), 1.0f, graph::EdgeSource::User, true};
}

Result<Json> get_topic_board(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return json::raw_json(derived::topic_board_text(derived::build_topic_board(*root)));
}

Result<Json> get_goal_board(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto board = derived::build_goal_board(*root);
  if (!board) return fail(board.error());
  return json::raw_json(derived::goal_board_text(*board));
}

Result<Json> create_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  const std::string norm = graph::normalize_topic_name(name);
  if (const auto* existing = first_topic(g, graph::topic_node_id(norm)); existing && existing->name != norm) {
    return fail("主题名冲突：「" + json::excerpt(name) + "」与现有主题「" + existing->name +
                "」的标识相同（／ _ 空格 - 等分隔符会被折叠），请换一个名字");
  }
  graph::ensure_topic_node(g, name);
  auto saved = graph::save_graph(*root, std::move(g));
  if (!saved) return fail(saved.error());
  return graph::graph_reply(*saved);
}

Result<Json> rename_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto old_name = a.required<std::string>("oldName");
  const auto new_name = a.required<std::string>("newName");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  if (text::is_blank(new_name)) return fail("新主题名不能为空");
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  const std::string old_norm = graph::normalize_topic_name(old_name);
  const std::string new_norm = graph::normalize_topic_name(new_name);
  const std::string old_id = graph::topic_node_id(old_norm);
  const std::string new_id = graph::topic_node_id(new_norm);
  const graph::Node::Topic* old_topic = first_topic(g, old_id);
  if (!old_topic) return fail("主题「" + json::excerpt(old_norm) + "」不存在");
  const float old_x = old_topic->x, old_y = old_topic->y;

  bool merged = false;
  if (new_id == old_id) {
    if (auto* t = graph::find_node(g, old_id)->as<graph::Node::Topic>()) t->name = new_norm;
  } else {
    merged = first_topic(g, new_id) != nullptr;
    if (!merged) g.nodes.emplace_back(graph::Node::Topic{new_id, new_norm, old_x, old_y});
    graph::repoint_node(g, old_id, new_id);
  }
  auto saved = graph::save_graph(*root, std::move(g));
  if (!saved) return fail(saved.error());

  // Every entry that stands for the old topic (by id, whatever its spelling) takes
  // the new name; entries are not merged. A failed write is ignored.
  auto file = storage::read_record_topics_file(*root);
  bool replaced = false;
  for (auto& [_, topics] : file.map) {
    for (auto& entry : topics) {
      if (entry == new_norm || id_of_topic_name(entry) != old_id) continue;
      entry = new_norm;
      replaced = true;
    }
  }
  if (replaced) (void)storage::write_record_topics_file(*root, file);
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicRenamed);

  Json reply{{"graph", graph::graph_reply(*saved)}, {"merged", merged}};
  if (merged) reply["mergedInto"] = new_norm;
  return reply;
}

Result<Json> delete_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("topicNodeId");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  if (auto removed = remove_topic_node(g, id); !removed) return fail(removed.error());
  auto saved = graph::save_graph(*root, std::move(g));
  if (!saved) return fail(saved.error());
  forget_record_topics(*root, {id});
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return graph::graph_reply(*saved);
}

Result<Json> delete_empty_topics(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto ids = a.required<std::vector<std::string>>("topicNodeIds");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  std::unordered_set<std::string> removed_ids;
  Json deleted = Json::array();
  // All or nothing: the graph is saved only when every topic could go.
  for (const auto& id : ids) {
    if (!removed_ids.insert(id).second) continue;
    auto name = remove_topic_node(g, id);
    if (!name) return fail(name.error());
    deleted.push_back(std::move(*name));
  }
  if (removed_ids.empty()) return Json{{"graph", graph::graph_reply(g)}, {"deleted", std::move(deleted)}};
  auto saved = graph::save_graph(*root, std::move(g));
  if (!saved) return fail(saved.error());
  forget_record_topics(*root, removed_ids);
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return Json{{"graph", graph::graph_reply(*saved)}, {"deleted", std::move(deleted)}};
}

Result<Json> link_records_to_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_name = a.required<std::string>("topicName");
  const auto filenames = a.required<std::vector<std::string>>("filenames");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  const std::string tid = graph::ensure_topic_node(g, topic_name);
  // Only a changed edge saves the graph: a topic node added here with no record to
  // link is then only in the reply, so an empty call leaves no stray topic behind.
  bool changed = false;
  std::unordered_set<std::string> known;
  for (const auto& n : g.nodes) known.insert(n.id());

  for (const auto& filename : filenames) {
    auto record = journal::read_record_by_name(*root, filename);
    if (!record) continue;
    const std::string rid = graph::record_node_id(record->date, record->time);
    if (!known.contains(rid)) graph::ensure_record_node(g, *record);
    changed |= graph::upsert_edge(g, user_edge("e_" + rid + "_" + tid, rid, tid));
    auto topics = storage::read_topics_of_record(*root, filename);
    if (std::find(topics.begin(), topics.end(), topic_name) == topics.end()) {
      topics.push_back(topic_name);
      (void)storage::update_record_topics(*root, filename, topics);
    }
  }

  Json reply;
  if (changed) {
    auto saved = graph::save_graph(*root, std::move(g));
    if (!saved) return fail(saved.error());
    reply = graph::graph_reply(*saved);
  } else {
    reply = graph::graph_reply(g);
  }
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return reply;
}

Result<Json> link_topic_to_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  const auto goal_name = a.required<std::string>("goalName");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  // The goal may need its file: a name that cannot be one is refused before the lock.
  if (auto ok = goals::check_goal_name(goal_name); !ok) return fail(ok.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  // An edge to a topic that is not there would be dropped by the save yet still be
  // recorded as an edit: refuse before anything is written.
  if (!first_topic(g, topic_id)) return fail("主题节点 " + json::excerpt(topic_id) + " 不存在");
  const std::string gid = graph::goal_node_id(goal_name);
  if (!graph::find_node(g, gid)) {
    // Without its goal file the goal node (and so the new edge) could not be kept.
    auto goal = goals::create_goal_file(*root, goal_name);
    if (!goal) return fail(goal.error());
    graph::ensure_goal_node(g, goal_name, goal->progress);
  }
  remove_goal_edges(g, topic_id);
  if (auto saved = graph::save_graph(*root, std::move(g)); !saved) return fail(saved.error());
  auto edit = graph::add_edge_with_undo(*root, user_edge("g2t_" + gid + "_" + topic_id, gid, topic_id));
  if (!edit) return fail(edit.error());
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return graph::graph_reply(graph::load_graph(*root));
}

Result<Json> unlink_topic_from_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  graph::Graph g = graph::load_graph(*root);
  if (remove_goal_edges(g, topic_id) == 0) return graph::graph_reply(g);
  auto saved = graph::save_graph(*root, std::move(g));
  if (!saved) return fail(saved.error());
  derived::refresh_derived_views(*root, derived::DerivedChange::TopicLinks);
  return graph::graph_reply(*saved);
}

}  // namespace

std::vector<Command> topic_commands() {
  return {
      {"get_topic_board", Mode::Async, get_topic_board, Writes::No},
      {"get_goal_board", Mode::Async, get_goal_board, Writes::No},
      {"create_topic", Mode::Async, create_topic, Writes::Workspace},
      {"rename_topic", Mode::Async, rename_topic, Writes::Workspace},
      {"delete_topic", Mode::Async, delete_topic, Writes::Workspace},
      {"delete_empty_topics", Mode::Async, delete_empty_topics, Writes::Workspace},
      {"link_records_to_topic", Mode::Async, link_records_to_topic, Writes::Workspace},
      {"link_topic_to_goal", Mode::Async, link_topic_to_goal, Writes::Workspace},
      {"unlink_topic_from_goal", Mode::Async, unlink_topic_from_goal, Writes::Workspace},
  };
}

}  // namespace tesselog::commands
