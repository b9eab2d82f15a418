// The topic use cases. Each holds the workspace's write lock for its whole run.
#include "usecases/topics.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "derived/views.h"
#include "goals/store.h"
#include "graph/goal_nodes.h"
#include "graph/history.h"
#include "graph/store.h"
#include "journal/store.h"
#include "storage/lock.h"
#include "topic_map/record_topic_map.h"
#include "usecases/follow_ups.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::usecases {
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
  if (!topic) return fail(ErrorCode::NotFound, "主题节点 " + json::excerpt(id) + " 不存在");
  std::string name = topic->name;
  for (const auto& e : g.edges) {
    if (e.from != id && e.to != id) continue;
    const std::string& other = e.from == id ? e.to : e.from;
    if (begins_with(other, "r_"))
      return fail(ErrorCode::Conflict,
                  "主题「" + json::excerpt(name) + "」仍有记录关联，请先将其记录移到未分类后再删除");
  }
  std::erase_if(g.edges, [&](const graph::Edge& e) { return e.from == id || e.to == id; });
  std::erase_if(g.nodes, [&](const graph::Node& n) { return n.id() == id; });
  return name;
}

// Drops the removed topics (by id) from every record's topic list, and records whose
// list empties; writes only when something went. A failed write is ignored.
void forget_record_topics(const fs::path& root, const std::unordered_set<std::string>& removed_ids) {
  auto file = topic_map::RecordTopicMap(root).read_file();
  bool changed = false;
  for (auto it = file.map.begin(); it != file.map.end();) {
    const auto before = it->second.size();
    std::erase_if(it->second, [&](const std::string& entry) { return removed_ids.contains(id_of_topic_name(entry)); });
    changed |= it->second.size() != before;
    it = it->second.empty() ? file.map.erase(it) : std::next(it);
  }
  if (changed) (void)topic_map::RecordTopicMap(root).write_file(file);
}

// Removes the edges from any goal to the topic; answers how many went.
std::size_t remove_goal_edges(graph::Graph& g, const std::string& topic_id) {
  return std::erase_if(g.edges, [&](const graph::Edge& e) { return e.to == topic_id && begins_with(e.from, "g_"); });
}

graph::Edge user_edge(std::string id, std::string from, std::string to) {
  return graph::Edge{std::move(id), std::move(from), std::move(to), 1.0f, graph::EdgeSource::User, true};
}

}  // namespace

Result<graph::Graph> CreateTopic::operator()(const Workspace& ws, const std::string& name) const {
  const fs::path& root = ws.root;
  if (auto ok = graph::check_new_topic_name(name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  const std::string norm = graph::normalize_topic_name(name);
  if (const auto* existing = first_topic(g, graph::topic_node_id(norm)); existing && existing->name != norm) {
    return fail(ErrorCode::Conflict, "主题名冲突：「" + json::excerpt(name) + "」与现有主题「" + existing->name +
                                         "」的标识相同（／ _ 空格 - 等分隔符会被折叠），请换一个名字");
  }
  graph::ensure_topic_node(g, name);
  auto saved = graph::save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  return std::move(*saved);
}

Result<TopicRenamed> RenameTopic::operator()(const Workspace& ws, const std::string& old_name,
                                             const std::string& new_name) const {
  const fs::path& root = ws.root;
  if (text::is_blank(new_name)) return fail(ErrorCode::InvalidArgument, "新主题名不能为空");
  if (auto ok = graph::check_new_topic_name(new_name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  const std::string old_norm = graph::normalize_topic_name(old_name);
  const std::string new_norm = graph::normalize_topic_name(new_name);
  const std::string old_id = graph::topic_node_id(old_norm);
  const std::string new_id = graph::topic_node_id(new_norm);
  const graph::Node::Topic* old_topic = first_topic(g, old_id);
  if (!old_topic) return fail(ErrorCode::NotFound, "主题「" + json::excerpt(old_norm) + "」不存在");
  const float old_x = old_topic->x, old_y = old_topic->y;

  bool merged = false;
  if (new_id == old_id) {
    if (auto* t = graph::find_node(g, old_id)->as<graph::Node::Topic>()) t->name = new_norm;
  } else {
    merged = first_topic(g, new_id) != nullptr;
    if (!merged) g.nodes.emplace_back(graph::Node::Topic{new_id, new_norm, old_x, old_y});
    graph::repoint_node(g, old_id, new_id);
  }
  auto saved = graph::save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());

  // Every entry that stands for the old topic (by id, whatever its spelling) takes
  // the new name; entries are not merged. A failed write is ignored.
  (void)topic_map::RecordTopicMap(root).rename(
      [&](const std::string& entry) { return entry != new_norm && id_of_topic_name(entry) == old_id; }, new_norm);
  // The kept undo history follows, so that an undo never brings back the old name.
  graph::carry_node_rename(guard, ws.state->histories, old_id, new_id, new_norm);
  refresh_derived_views(guard, derived::DerivedChange::TopicRenamed);

  return TopicRenamed{std::move(*saved), merged, merged ? new_norm : std::string()};
}

Result<graph::Graph> DeleteTopic::operator()(const Workspace& ws, const std::string& id) const {
  const fs::path& root = ws.root;
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  if (auto removed = remove_topic_node(g, id); !removed) return fail(removed.error());
  auto saved = graph::save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  forget_record_topics(root, {id});
  refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return std::move(*saved);
}

Result<TopicsDeleted> DeleteEmptyTopics::operator()(const Workspace& ws, const std::vector<std::string>& ids) const {
  const fs::path& root = ws.root;
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  std::unordered_set<std::string> removed_ids;
  std::vector<std::string> deleted;
  // All or nothing: the graph is saved only when every topic could go.
  for (const auto& id : ids) {
    if (!removed_ids.insert(id).second) continue;
    auto name = remove_topic_node(g, id);
    if (!name) return fail(name.error());
    deleted.push_back(std::move(*name));
  }
  if (removed_ids.empty()) return TopicsDeleted{std::move(g), std::move(deleted)};
  auto saved = graph::save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  forget_record_topics(root, removed_ids);
  refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return TopicsDeleted{std::move(*saved), std::move(deleted)};
}

Result<graph::Graph> LinkRecordsToTopic::operator()(const Workspace& ws, const std::string& topic_name,
                                                    const std::vector<std::string>& filenames) const {
  const fs::path& root = ws.root;
  // The name as given follows the rule of topics made by hand, before it is matched
  // to a stored topic (a disguised twin would take the stored topic's node).
  if (auto ok = graph::check_new_topic_name(topic_name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  const std::string tid = graph::ensure_topic_node(g, topic_name);
  // Only a changed edge saves the graph: a topic node added here with no record to
  // link is then only in the reply, so an empty call leaves no stray topic behind.
  bool changed = false;
  std::unordered_set<std::string> known;
  for (const auto& n : g.nodes) known.insert(n.id());

  for (const auto& filename : filenames) {
    auto record = journal::read_record_by_name(root, filename);
    if (!record) continue;
    const std::string rid = graph::record_node_id(record->date, record->time);
    if (!known.contains(rid)) graph::ensure_record_node(g, *record);
    changed |= graph::upsert_edge(g, user_edge("e_" + rid + "_" + tid, rid, tid));
    auto topics = topic_map::RecordTopicMap(root).topics_of(filename);
    if (std::find(topics.begin(), topics.end(), topic_name) == topics.end()) {
      topics.push_back(topic_name);
      (void)topic_map::RecordTopicMap(root).update(filename, topics);
    }
  }

  if (changed) {
    auto saved = graph::save_graph(root, std::move(g));
    if (!saved) return fail(saved.error());
    g = std::move(*saved);
  }
  refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return g;
}

Result<graph::Graph> LinkTopicToGoal::operator()(const Workspace& ws, const std::string& topic_id,
                                                 const std::string& goal_name) const {
  const fs::path& root = ws.root;
  // The goal may need its file: a name that cannot be one is refused before the lock.
  if (auto ok = goals::check_goal_name(goal_name); !ok) return fail(ok.error());
  // The goal as given follows the rule of goals made by hand.
  if (auto ok = goals::check_record_goal_names(root, goal_name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  // An edge to a topic that is not there would be dropped by the save yet still be
  // recorded as an edit: refuse before anything is written.
  if (!first_topic(g, topic_id)) return fail(ErrorCode::NotFound, "主题节点 " + json::excerpt(topic_id) + " 不存在");
  const std::string gid = graph::goal_node_id(goal_name);
  if (!graph::find_node(g, gid)) {
    // Without its goal file the goal node (and so the new edge) could not be kept.
    auto goal = goals::create_goal_file(root, goal_name);
    if (!goal) return fail(goal.error());
    graph::ensure_goal_node(g, goal_name, goal->progress);
  }
  remove_goal_edges(g, topic_id);
  if (auto saved = graph::save_graph(root, std::move(g)); !saved) return fail(saved.error());
  auto edit = graph::add_edge_with_undo(guard, ws.state->histories, user_edge("g2t_" + gid + "_" + topic_id, gid, topic_id));
  if (!edit) return fail(edit.error());
  refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return graph::load_graph(root);
}

Result<graph::Graph> UnlinkTopicFromGoal::operator()(const Workspace& ws, const std::string& topic_id) const {
  const fs::path& root = ws.root;
  auto guard = lock(ws);
  graph::Graph g = graph::load_graph(root);
  if (remove_goal_edges(g, topic_id) == 0) return g;
  auto saved = graph::save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  refresh_derived_views(guard, derived::DerivedChange::TopicLinks);
  return std::move(*saved);
}

}  // namespace tesselog::usecases
