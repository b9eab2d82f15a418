/*
 * Keeps the undo and redo history of manual graph edits (creating or overwriting an edge, deleting
 * edges by id, moving a node) for each opened workspace folder, and mirrors the undo stack into a
 * JSON log file. Each edit function loads the graph, changes it, saves it, and then, if something
 * changed, records a HistoryEntry through EditHistories::with, which pushes it onto the undo
 * stack, clears redo and appends to the log. Undo and redo move one entry between the two stacks,
 * apply it backwards or forwards to a freshly loaded graph, and rewrite the log from the undo
 * stack. EditHistories holds the per-folder histories under one mutex, ordered with the most
 * recently used last and trimmed to a bound. When a node is renamed, the stored entries are
 * rewritten, and the JSON codecs at the end read log entries back.
 */
#include "graph/history.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "graph/store.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "storage/metrics.h"
#include "storage/store.h"
#include "util/clock.h"

namespace tesselog::graph {
namespace fs = std::filesystem;

namespace {

// The variant index picks the tag: 0 is create_edge, 1 is delete_edge, and any other index is
// move_node; these are the tags Codec<GraphAction>::read accepts.
std::string_view action_tag(const GraphAction& a) {
  switch (a.value.index()) {
    case 0: return "create_edge";
    case 1: return "delete_edge";
    default: return "move_node";
  }
}

// A position is written as a two-element array [x, y], the only shape Codec<Position>::read
// accepts.
json::Json position_to_json(const Position& p) {
  return json::Json::array({json::f32_value(p.x), json::f32_value(p.y)});
}

// The tag and the alternative's fields share one flat object, using the same field names the
// reader lists for each variant.
json::Json action_to_json(const GraphAction& a) {
  json::Json j = json::Json::object();
  j["action"] = action_tag(a);
  if (auto c = std::get_if<GraphAction::CreateEdge>(&a.value)) {
    j["edge"] = edge_to_json(c->edge);
  } else if (auto d = std::get_if<GraphAction::DeleteEdge>(&a.value)) {
    j["edge_id"] = d->edge_id;
  } else if (auto m = std::get_if<GraphAction::MoveNode>(&a.value)) {
    j["node_id"] = m->node_id;
    j["from"] = position_to_json(m->from);
    j["to"] = position_to_json(m->to);
  }
  return j;
}

// Copies the logged part of each entry in stack order, oldest first, so the log written from it
// lists the undo stack as it now stands.
std::vector<GraphLogEntry> logged_entries(const std::vector<HistoryEntry>& stack) {
  std::vector<GraphLogEntry> out;
  out.reserve(stack.size());
  for (const auto& e : stack) out.push_back(e.logged);
  return out;
}

// The entries the log file holds; a missing or unreadable file, or any flaw, is none.
std::vector<GraphLogEntry> read_graph_log(const fs::path& log_path) {
  auto text = storage::read_text_if_exists(log_path);
  if (!text || !text->has_value()) return {};
  // A file that fails to decode yields no entries, so the next record_graph_action rewrites the
  // log holding only its new entry.
  auto entries = json::decode_text<std::vector<GraphLogEntry>>(**text);
  return entries ? std::move(*entries) : std::vector<GraphLogEntry>{};
}

// The edge an upsert of `e` would overwrite: the first with its id, else the first
// with its ends; none when it would be appended.
std::optional<Edge> overwritten_edge(const Graph& g, const Edge& e) {
  for (const auto& old : g.edges) {
    if (old.id == e.id) return old;
  }
  // The ends are searched only after no edge matched the id, so an id match wins even when an edge
  // with the same ends comes earlier.
  for (const auto& old : g.edges) {
    if (old.from == e.from && old.to == e.to) return old;
  }
  return std::nullopt;
}

// Removes every edge with the id; answers them with their former indexes.
std::vector<std::pair<std::size_t, Edge>> remove_edges(Graph& g, const std::string& id) {
  std::vector<std::pair<std::size_t, Edge>> removed;
  std::vector<Edge> kept;
  kept.reserve(g.edges.size());
  // Indexes are taken from the original vector, and kept edges keep their order. For example,
  // removing d from [x, d, y, d] gives removed {1, 3} and leaves [x, y]; reinserting at 1 and then
  // at 3 rebuilds [x, d, y, d].
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    if (g.edges[i].id == id) {
      removed.emplace_back(i, std::move(g.edges[i]));
    } else {
      kept.push_back(std::move(g.edges[i]));
    }
  }
  g.edges = std::move(kept);
  return removed;
}

void set_node_position(Graph& g, const std::string& id, const Position& p) {
  // A node that no longer exists is skipped without error.
  if (Node* n = find_node(g, id)) n->set_position(p.x, p.y);
}

// Puts the edit on the graph again, noting what it now replaces.
void reapply(Graph& g, HistoryEntry& e) {
  // The replaced and removed edges are recomputed against the current graph, so a later undo
  // restores what this redo actually displaced.
  if (auto c = std::get_if<GraphAction::CreateEdge>(&e.logged.action.value)) {
    e.replaced = overwritten_edge(g, c->edge);
    upsert_edge(g, c->edge);
  } else if (auto d = std::get_if<GraphAction::DeleteEdge>(&e.logged.action.value)) {
    e.removed = remove_edges(g, d->edge_id);
  } else if (auto m = std::get_if<GraphAction::MoveNode>(&e.logged.action.value)) {
    set_node_position(g, m->node_id, m->to);
  }
}

// Takes the edit back: the overwritten edge returns, removed edges return to their
// places, a moved node returns to where it stood.
void take_back(Graph& g, const HistoryEntry& e) {
  if (auto c = std::get_if<GraphAction::CreateEdge>(&e.logged.action.value)) {
    // Without a replaced edge the create appended a new edge, so removing every edge with its id
    // takes it back.
    if (!e.replaced) {
      remove_edges(g, c->edge.id);
      return;
    }
    // The replaced edge goes back into the slot holding its id; if no edge holds that id, it is
    // appended at the end.
    auto at = std::ranges::find(g.edges, e.replaced->id, &Edge::id);
    if (at != g.edges.end()) {
      *at = *e.replaced;
    } else {
      g.edges.push_back(*e.replaced);
    }
  } else if (std::holds_alternative<GraphAction::DeleteEdge>(e.logged.action.value)) {
    // A rename since may have merged an edge into one the graph holds (same ends).
    std::set<std::pair<std::string, std::string>> held;
    // The ends are collected once, before any reinsertion, so removed edges are skipped only when
    // they clash with edges the graph held before this undo.
    for (const auto& x : g.edges) held.emplace(x.from, x.to);
    for (const auto& [index, edge] : e.removed) {
      if (held.contains({edge.from, edge.to})) continue;
      // The index is clamped, so an edge removed at index 5 from a graph that now holds 3 edges is
      // inserted at 3.
      const auto at = std::min(index, g.edges.size());
      g.edges.insert(g.edges.begin() + static_cast<std::ptrdiff_t>(at), edge);
    }
  } else if (auto m = std::get_if<GraphAction::MoveNode>(&e.logged.action.value)) {
    set_node_position(g, m->node_id, m->from);
  }
}

// An edge with an end renamed, its id made again from its ends (as repoint_node does).
void rename_edge_end(Edge& e, const std::string& old_id, const std::string& new_id) {
  // A self-loop gets both ends renamed. For example, an edge from "a" to "b" renamed a→c becomes
  // from "c" to "b" with id "e_c_b".
  if (e.from != old_id && e.to != old_id) return;
  if (e.from == old_id) e.from = new_id;
  if (e.to == old_id) e.to = new_id;
  e.id = "e_" + e.from + "_" + e.to;
}

// The names of the renamed topic (by id) take its new name; a name listed twice
// then is kept once.
void rename_topic_names(std::vector<std::string>& names, const std::string& old_id, const std::string& new_name) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& name : names) {
    // Each name is compared by the topic node id of its normalized form, and a name already in out
    // is dropped, keeping first-seen order. For example, ["x", "y"], where y maps to old_id and
    // the new name is "x", becomes ["x"].
    std::string now = topic_node_id(normalize_topic_name(name)) == old_id ? new_name : std::move(name);
    if (std::ranges::find(out, now) == out.end()) out.push_back(std::move(now));
  }
  names = std::move(out);
}

void carry_rename(HistoryEntry& e, const std::string& old_id, const std::string& new_id,
                  const std::optional<std::string>& new_topic_name) {
  // Ids and topic names are carried independently: ids only when they differ, names only when a
  // new topic name is given.
  if (old_id != new_id) {
    if (auto c = std::get_if<GraphAction::CreateEdge>(&e.logged.action.value)) {
      rename_edge_end(c->edge, old_id, new_id);
    } else if (auto d = std::get_if<GraphAction::DeleteEdge>(&e.logged.action.value)) {
      for (auto& [_, edge] : e.removed) rename_edge_end(edge, old_id, new_id);
      // The delete's edge id follows the first removed edge's rebuilt id, so a redo removes edges
      // under their new id.
      if (!e.removed.empty()) d->edge_id = e.removed.front().second.id;
    } else if (auto m = std::get_if<GraphAction::MoveNode>(&e.logged.action.value)) {
      if (m->node_id == old_id) m->node_id = new_id;
    }
    if (e.replaced) rename_edge_end(*e.replaced, old_id, new_id);
  }
  if (new_topic_name) {
    for (auto& change : e.topic_lists) {
      rename_topic_names(change.before, old_id, *new_topic_name);
      rename_topic_names(change.after, old_id, *new_topic_name);
    }
  }
}

// Records a changed edit and counts it; the counter's failures are ignored.
Status record_edit(const storage::WriteLock& lock, EditHistories& histories, HistoryEntry entry) {
  const fs::path& root = lock.root();
  Status recorded;
  // With no opened workspace, the entry goes into a throwaway history, but record_graph_action
  // still writes the log file.
  histories.with(lock.shared_workspace(), [&](GraphHistory& h) {
    recorded = record_graph_action(h, std::move(entry), storage::graph_log_path(root));
  });
  if (!recorded) return recorded;
  (void)storage::raise_metric(lock, storage::Counter::GraphEdits);
  return {};
}

enum class Step { Undo, Redo };

Result<GraphEdit> step_history(const storage::WriteLock& lock, EditHistories& histories, Step step) {
  const fs::path& root = lock.root();
  // The graph is loaded before the history lock is taken. When the chosen stack is empty, the
  // graph is still saved unchanged and taken stays false.
  Graph g = load_graph(root);
  bool taken = false;
  std::vector<TopicListChange> topic_lists;
  Status logged;
  histories.with(lock.shared_workspace(), [&](GraphHistory& h) {
    auto& from = step == Step::Undo ? h.undo : h.redo;
    auto& to = step == Step::Undo ? h.redo : h.undo;
    if (from.empty()) return;
    HistoryEntry e = std::move(from.back());
    from.pop_back();
    if (step == Step::Undo) {
      take_back(g, e);
    } else {
      reapply(g, e);
    }
    topic_lists = e.topic_lists;
    if (step == Step::Undo) {
      // On undo, before and after are swapped, so the caller receives the topic-list change in the
      // direction this step went.
      for (auto& change : topic_lists) std::swap(change.before, change.after);
    }
    to.push_back(std::move(e));
    taken = true;
    // The log is rebuilt from the undo stack after the move, so an undone entry leaves the log and
    // a redone one returns to it.
    logged = write_graph_log(storage::graph_log_path(root), logged_entries(h.undo));
  });
  // The log is written inside the lock, before the graph is saved; a log failure returns before
  // save_graph runs.
  if (!logged) return fail(logged.error());
  auto saved = save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  return GraphEdit{std::move(*saved), taken, {}, std::move(topic_lists)};
}

}  // namespace

json::Json graph_log_entry_to_json(const GraphLogEntry& e) {
  json::Json j = json::Json::object();
  j["time"] = e.time;
  j["action"] = action_to_json(e.action);
  // Any origin other than Manual is written as "auto".
  j["user"] = e.user == EditOrigin::Manual ? "manual" : "auto";
  return j;
}

Result<std::string> graph_log_text(const std::vector<GraphLogEntry>& entries) {
  json::Json arr = json::Json::array();
  for (const auto& e : entries) arr.push_back(graph_log_entry_to_json(e));
  return json::dump_pretty(arr);
}

Status write_graph_log(const fs::path& log_path, const std::vector<GraphLogEntry>& entries) {
  // The parent folders are made first, and the text is written atomically; each failure keeps its
  // error code and adds a detail message.
  if (auto made = storage::make_folders(log_path.parent_path()); !made) {
    return fail(made.error().code(), "创建日志目录失败: " + made.error().detail);
  }
  auto text = graph_log_text(entries);
  if (!text) return fail(text.error().code, "序列化图谱日志失败: " + text.error().message);
  if (auto w = storage::write_file_atomic(log_path, *text); !w)
    return fail(w.error().code(), "写入图谱日志失败: " + w.error().text());
  return {};
}

Status record_graph_action(GraphHistory& history, HistoryEntry entry, const fs::path& log_path) {
  // The time and the Manual origin are stamped here, overriding whatever the caller put in
  // entry.logged.
  entry.logged.time = clock::rfc3339_utc(clock::now());
  entry.logged.user = EditOrigin::Manual;
  GraphLogEntry logged = entry.logged;
  history.undo.push_back(std::move(entry));
  // A new edit discards every redo entry, since those were undone from a different line of edits.
  history.redo.clear();
  // The log is extended from the file's current contents rather than from the stack, so earlier
  // file entries are kept.
  auto entries = read_graph_log(log_path);
  entries.push_back(std::move(logged));
  return write_graph_log(log_path, entries);
}

namespace {
bool same_folder(const storage::OpenedWorkspace& a, const storage::OpenedWorkspace& b) {
  return a.id() == b.id();
}
}  // namespace

void EditHistories::drop_gone_locked() {
  // A history whose folder is gone goes with it (and lets go of the folder), as does
  // one with nothing left to undo or redo.
  std::erase_if(by_folder_, [](const FolderHistory& f) {
    // A history is dropped when both of its stacks are empty, or when its folder reports gone().
    return (f.history.undo.empty() && f.history.redo.empty()) || f.folder->gone();
  });
}

void EditHistories::drop_gone() {
  std::lock_guard lock(mutex_);
  drop_gone_locked();
}

std::size_t EditHistories::size() const {
  std::lock_guard lock(mutex_);
  return by_folder_.size();
}

void EditHistories::with(const std::shared_ptr<const storage::OpenedWorkspace>& ws,
                         const std::function<void(GraphHistory&)>& fn) {
  // fn runs while the mutex is held, so no other call through this object changes the histories
  // during it.
  std::lock_guard lock(mutex_);
  drop_gone_locked();
  // This path skips the trim, so by_folder_ is left as drop_gone_locked made it.
  if (!ws || !ws->opened()) {
    // No folder there: nothing to keep.
    GraphHistory none;
    fn(none);
    return;
  }
  // Folders are matched by workspace id, not by pointer, so a reopened folder finds its earlier
  // history.
  auto it = std::ranges::find_if(by_folder_, [&](const FolderHistory& f) { return same_folder(*f.folder, *ws); });
  if (it == by_folder_.end()) {
    by_folder_.push_back({ws, {}});
  } else {
    // The most recently used last.
    std::rotate(it, std::next(it), by_folder_.end());
  }
  // Whatever `fn` does, the history is the last one, and the bound is kept after it
  // (a history left empty goes at the next use).
  struct Trim {
    std::vector<FolderHistory>& v;
    std::size_t bound;
    // The destructor also runs when fn throws. For example, with a bound of 2, [A, B, C] loses A
    // from the front, leaving [B, C]; an empty last history is popped before the bound is applied.
    ~Trim() {
      if (!v.empty() && v.back().history.undo.empty() && v.back().history.redo.empty()) v.pop_back();
      if (v.size() > bound) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - bound));
    }
  } trim{by_folder_, bound_};
  fn(by_folder_.back().history);
}

Result<GraphEdit> add_edge_with_undo(const storage::WriteLock& lock, EditHistories& histories, const Edge& edge) {
  const fs::path& root = lock.root();
  Graph g = load_graph(root);
  // The overwritten edge is found before the upsert, on the same loaded graph.
  HistoryEntry entry{{{}, {GraphAction::CreateEdge{edge}}, EditOrigin::Manual}, overwritten_edge(g, edge), {}};
  const bool changed = upsert_edge(g, edge);
  auto saved = save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  // The graph is saved even when the upsert changed nothing, but only a change is recorded.
  if (changed) {
    if (auto r = record_edit(lock, histories, std::move(entry)); !r) return fail(r.error());
  }
  return GraphEdit{std::move(*saved), changed, {}};
}

Result<GraphEdit> delete_graph_edge(const storage::WriteLock& lock, EditHistories& histories,
                                    const std::string& edge_id) {
  return delete_graph_edge(lock, histories, edge_id, {});
}

Result<GraphEdit> delete_graph_edge(const storage::WriteLock& lock, EditHistories& histories,
                                    const std::string& edge_id, const TopicListsFollowUp& follow_up) {
  const fs::path& root = lock.root();
  Graph g = load_graph(root);
  auto removed = remove_edges(g, edge_id);
  auto saved = save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  std::vector<Edge> removed_edges;
  for (const auto& [_, e] : removed) removed_edges.push_back(e);
  // When no edge had the id, nothing is recorded, and the GraphEdit carries an empty removed list.
  const bool changed = !removed.empty();
  if (changed) {
    HistoryEntry entry{{{}, {GraphAction::DeleteEdge{edge_id}}, EditOrigin::Manual}, std::nullopt, std::move(removed)};
    // follow_up sees the saved graph and the removed edges. Its topic-list changes are stored on
    // the entry and handed back, swapped, on undo.
    if (follow_up) entry.topic_lists = follow_up(*saved, removed_edges);
    if (auto r = record_edit(lock, histories, std::move(entry)); !r) return fail(r.error());
  }
  return GraphEdit{std::move(*saved), changed, std::move(removed_edges)};
}

Result<GraphEdit> move_graph_node(const storage::WriteLock& lock, EditHistories& histories, const std::string& node_id,
                                  float x, float y) {
  const fs::path& root = lock.root();
  Graph g = load_graph(root);
  std::optional<Position> from;
  if (Node* n = find_node(g, node_id)) {
    from = Position{n->x(), n->y()};
    n->set_position(x, y);
  }
  auto saved = save_graph(root, std::move(g));
  if (!saved) return fail(saved.error());
  // The change is detected by exact float comparison, and only for a node that exists; moving a
  // missing node still saves the graph.
  const bool changed = from && (from->x != x || from->y != y);
  if (changed) {
    HistoryEntry entry{{{}, {GraphAction::MoveNode{node_id, *from, {x, y}}}, EditOrigin::Manual}, std::nullopt, {}};
    if (auto r = record_edit(lock, histories, std::move(entry)); !r) return fail(r.error());
  }
  return GraphEdit{std::move(*saved), changed, {}};
}

void carry_node_rename(const storage::WriteLock& lock, EditHistories& histories, const std::string& old_id,
                       const std::string& new_id, const std::optional<std::string>& new_topic_name) {
  histories.with(lock.shared_workspace(), [&](GraphHistory& h) {
    // Both stacks are rewritten, so later undo and redo steps use the renamed ids and topic names.
    for (auto* stack : {&h.undo, &h.redo}) {
      for (auto& e : *stack) carry_rename(e, old_id, new_id, new_topic_name);
    }
  });
}

Result<GraphEdit> undo_graph_edit(const storage::WriteLock& lock, EditHistories& histories) {
  return step_history(lock, histories, Step::Undo);
}

Result<GraphEdit> redo_graph_edit(const storage::WriteLock& lock, EditHistories& histories) {
  return step_history(lock, histories, Step::Redo);
}

}  // namespace tesselog::graph

// ---- JSON in ----

namespace tesselog::json {

graph::Position Codec<graph::Position>::read(const Value& v) {
  if (!v->is_array()) throw_invalid_type(v, "a tuple of size 2");
  // Exactly two elements are required: [1.5] or [1, 2, 3] both fail.
  if (v->size() != 2) throw_error(v, "invalid length " + std::to_string(v->size()) + ", expected a tuple of size 2");
  return graph::Position{json::read<float>(v.child(0)), json::read<float>(v.child(1))};
}

graph::EditOrigin Codec<graph::EditOrigin>::read(const Value& v) {
  if (!v->is_string()) throw_invalid_type(v, "enum EditOrigin");
  const auto name = v->get<std::string>();
  if (name == "manual") return graph::EditOrigin::Manual;
  if (name == "auto") return graph::EditOrigin::Auto;
  throw_error(v, "unknown variant `" + name + "`, expected `manual` or `auto`");
}

graph::GraphAction Codec<graph::GraphAction>::read(const Value& v) {
  if (!v->is_object()) throw_invalid_type(v, "internally tagged enum GraphAction");
  // The tag is read first; each branch then reads the fields of its own variant.
  const auto tag = Fields(v, "GraphAction", {"action"}).req<std::string>("action");
  if (tag == "create_edge") {
    Fields f(v, "CreateEdge", {"action", "edge"});
    return {graph::GraphAction::CreateEdge{f.req<graph::Edge>("edge")}};
  }
  if (tag == "delete_edge") {
    Fields f(v, "DeleteEdge", {"action", "edge_id"});
    return {graph::GraphAction::DeleteEdge{f.req<std::string>("edge_id")}};
  }
  if (tag == "move_node") {
    Fields f(v, "MoveNode", {"action", "node_id", "from", "to"});
    return {graph::GraphAction::MoveNode{f.req<std::string>("node_id"), f.req<graph::Position>("from"),
                                         f.req<graph::Position>("to")}};
  }
  throw_error(v, "unknown variant `" + tag + "`, expected one of `create_edge`, `delete_edge`, `move_node`");
}

graph::GraphLogEntry Codec<graph::GraphLogEntry>::read(const Value& v) {
  Fields f(v, "GraphLogEntry", {"time", "action", "user"}, 2);
  // An entry without "user" reads as Auto, while graph_log_entry_to_json always writes the field.
  return graph::GraphLogEntry{f.req<std::string>("time"), f.req<graph::GraphAction>("action"),
                              f.defaulted<graph::EditOrigin>("user", graph::EditOrigin::Auto)};
}

}  // namespace tesselog::json
