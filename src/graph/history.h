// Undo and redo of the user's manual graph edits: an edge created or changed, edges
// deleted, a node moved.
//
// Each logged edit loads the graph, changes it, saves it, and when something changed
// records the edit: on the workspace's in-memory undo stack (clearing redo), appended
// to `.system/graph_log.json`, and counted in the `graphEdits` usage counter. Undo and
// redo move the newest entry between the stacks, apply it to the graph, rewrite the
// log from the undo stack, then save.
//
// A stack entry also keeps what the edit replaced or removed (the edge an upsert
// overwrote, the edges a delete took out, with their places, and the record-topic
// map entries it changed), so undo puts exactly that back and redo takes it again;
// the log file holds only the actions.
//
// The stacks belong to a value the program owns (`EditHistories`, in its state) and
// hands to each edit, undo and redo; within it, to the workspace folder as its
// command opened it (its disk, device and inode), not to its path: a folder removed
// and made again at the same path, or moved aside for a new one, starts the new one
// with no history, and a moved folder keeps its own. A history holds its folder's
// handle (one descriptor, through the opened workspace) while it has something to
// undo or redo, and no longer: that handle is what keeps the folder's number from
// going to another folder meanwhile. A history goes when nothing is left on its
// stacks, when its folder is gone (removed, or its disk gone: dropped at the next
// command of any kind, `drop_gone`), and past the bound, the least recently used
// first. One lock guards them all; it is released by scope, so a holder that fails
// leaves it free for the next taker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "graph/model.h"
#include "storage/lock.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::graph {

enum class EditOrigin { Manual, Auto };

struct GraphAction {
  struct CreateEdge {
    Edge edge;  // exactly as it was passed in
    bool operator==(const CreateEdge&) const = default;
  };
  struct DeleteEdge {
    std::string edge_id;
    bool operator==(const DeleteEdge&) const = default;
  };
  struct MoveNode {
    std::string node_id;
    Position from;
    Position to;
    bool operator==(const MoveNode& o) const {
      return node_id == o.node_id && from.x == o.from.x && from.y == o.from.y && to.x == o.to.x && to.y == o.to.y;
    }
  };
  std::variant<CreateEdge, DeleteEdge, MoveNode> value;
  bool operator==(const GraphAction&) const = default;
};

struct GraphLogEntry {
  std::string time;  // RFC 3339 UTC of the recording
  GraphAction action;
  EditOrigin user = EditOrigin::Manual;
  bool operator==(const GraphLogEntry&) const = default;
};

// One record's topics in record_topics.json as an edit changed them. The graph keeps
// them with the edit and hands them back when it is undone or redone; the caller
// that writes the map applies them.
struct TopicListChange {
  std::string filename;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

// One entry of a stack: the logged edit and what applying it last replaced.
struct HistoryEntry {
  GraphLogEntry logged;
  // create_edge: the edge the upsert overwrote (matched by id or by its ends); absent
  // when the edge was appended.
  std::optional<Edge> replaced;
  // delete_edge: the removed edges with their indexes in the edge list, ascending.
  std::vector<std::pair<std::size_t, Edge>> removed;
  // The record-topic map entries the edit changed (see TopicListChange).
  std::vector<TopicListChange> topic_lists;
};

struct GraphHistory {
  std::vector<HistoryEntry> undo;  // oldest first
  std::vector<HistoryEntry> redo;  // oldest first
};

// The outcome of an edit, undo or redo: the graph as saved and whether it changed (for
// undo/redo: whether an entry was taken). `removed` lists the edges a delete took out.
struct GraphEdit {
  Graph graph;
  bool changed = false;
  std::vector<Edge> removed;
  // Undo and redo: the map entries to change now, from `before` to `after` (for an
  // undo, the edit's own changes the other way round).
  std::vector<TopicListChange> topic_lists;
};

// Run by an edit once its graph is saved and before the edit is recorded: makes the
// record-topic map follow the edit and answers what it changed, which the edit's
// entry keeps.
using TopicListsFollowUp = std::function<std::vector<TopicListChange>(const Graph& saved, const std::vector<Edge>& removed)>;

// ---- the log file ----
json::Json graph_log_entry_to_json(const GraphLogEntry& e);
// The file text: a pretty JSON array of entries.
Result<std::string> graph_log_text(const std::vector<GraphLogEntry>& entries);

// Replaces the log file with the entries: "创建日志目录失败: …", "序列化图谱日志失败: …"
// or "写入图谱日志失败: …" on failure.
Status write_graph_log(const std::filesystem::path& log_path, const std::vector<GraphLogEntry>& entries);

// Pushes the entry (stamped now, "manual") onto undo, clears redo, and appends it to
// the log file as it reads (a missing or unreadable log counts as empty). The caller
// holds the history lock (see EditHistories::with).
Status record_graph_action(GraphHistory& history, HistoryEntry entry, const std::filesystem::path& log_path);

// The edit histories of the workspaces the program has edited, by folder.
class EditHistories {
 public:
  static constexpr std::size_t kDefaultBound = 16;
  explicit EditHistories(std::size_t bound = kDefaultBound) : bound_(bound == 0 ? 1 : bound) {}
  EditHistories(const EditHistories&) = delete;
  EditHistories& operator=(const EditHistories&) = delete;

  // Runs `fn` on the history of `ws`'s folder under the history lock (a workspace
  // that could not be opened has none kept: `fn` gets an empty one, dropped after).
  void with(const std::shared_ptr<const storage::OpenedWorkspace>& ws, const std::function<void(GraphHistory&)>& fn);
  // Drops every history whose folder is gone, letting go of its handle.
  void drop_gone();
  // How many histories are kept.
  std::size_t size() const;

 private:
  struct FolderHistory {
    std::shared_ptr<const storage::OpenedWorkspace> folder;
    GraphHistory history;
  };
  void drop_gone_locked();
  std::size_t bound_;
  mutable std::mutex mutex_;
  std::vector<FolderHistory> by_folder_;  // least recently used first
};

// ---- logged edits ----
// Each edits the graph of the workspace whose write lock the caller holds (the
// counter is raised in that workspace) and records the edit in `histories`.
Result<GraphEdit> add_edge_with_undo(const storage::WriteLock& lock, EditHistories& histories, const Edge& edge);
Result<GraphEdit> delete_graph_edge(const storage::WriteLock& lock, EditHistories& histories,
                                    const std::string& edge_id);
// The same, with the map following the removed edges (run only when one was removed).
Result<GraphEdit> delete_graph_edge(const storage::WriteLock& lock, EditHistories& histories,
                                    const std::string& edge_id, const TopicListsFollowUp& follow_up);
Result<GraphEdit> move_graph_node(const storage::WriteLock& lock, EditHistories& histories, const std::string& node_id,
                                  float x, float y);
// A node renamed since edits were kept (its edges repointed as repoint_node does)
// is renamed in the workspace's kept history too, so that an undo or redo acts on
// the node under the id it has now and never brings back the old one. For a topic,
// `new_topic_name` is the name the kept record-topic map entries of the old topic
// (matched by id) take, as the map's own entries do.
void carry_node_rename(const storage::WriteLock& lock, EditHistories& histories, const std::string& old_id,
                       const std::string& new_id, const std::optional<std::string>& new_topic_name = std::nullopt);
Result<GraphEdit> undo_graph_edit(const storage::WriteLock& lock, EditHistories& histories);
Result<GraphEdit> redo_graph_edit(const storage::WriteLock& lock, EditHistories& histories);

}  // namespace tesselog::graph

namespace tesselog::json {
template <>
struct Codec<graph::Position> {
  static graph::Position read(const Value& v);
};
template <>
struct Codec<graph::EditOrigin> {
  static graph::EditOrigin read(const Value& v);
};
template <>
struct Codec<graph::GraphAction> {
  static graph::GraphAction read(const Value& v);
};
template <>
struct Codec<graph::GraphLogEntry> {
  static graph::GraphLogEntry read(const Value& v);
};
}  // namespace tesselog::json
