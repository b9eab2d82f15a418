#include "usecases/reads.h"

#include <algorithm>
#include <cstdint>

#include "goals/store.h"
#include "graph/store.h"
#include "journal/draft.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/disk.h"
#include "storage/metrics.h"
#include "topic_map/record_topic_map.h"

namespace tesselog::usecases {

Result<journal::Record> ReadRecord::operator()(const Workspace& ws, const std::string& filename) const {
  auto record = journal::read_record_by_name(ws.root, filename);
  if (!record) return fail(record.error());
  record->topics = topic_map::RecordTopicMap(ws.root).topics_of(filename);
  return record;
}

Result<std::vector<journal::Record>> ListDayRecords::operator()(const Workspace& ws, std::string_view date) const {
  auto records = journal::read_day_records(ws.root, date);
  if (!records || records->empty()) return records;
  std::vector<std::string> names;
  names.reserve(records->size());
  for (const auto& r : *records) names.push_back(r.filename);
  const auto stored = topic_map::RecordTopicMap(ws.root).named(names);
  for (auto& r : *records) {
    if (auto it = stored.find(r.filename); it != stored.end()) r.topics = it->second;
  }
  return records;
}

json::Json ListGoals::operator()(const Workspace& ws) const {
  // The answer's bytes are written where the reply keeps them (no copy of the whole
  // at the end), a goal at a time through one piece of text used again. Their room
  // is taken at once from the goal files' sizes (an answer takes about three to four
  // bytes per byte of file; room not written is never touched), and grows, at least
  // twofold, when a goal would not fit.
  const auto dir = goals::goals_dir(ws.root);
  std::uint64_t file_bytes = 0;
  for (const auto& e : storage::disk_at(dir).entries(dir)) {
    storage::FileInfo info;
    if (!storage::disk_at(dir / e.name).stat(dir / e.name, info) && info.kind == storage::EntryKind::File) file_bytes += info.size;
  }
  json::Json::binary_t::container_type bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes * 4 + 4096, std::uint64_t{1} << 30)));
  bytes.push_back('[');
  std::string piece;
  goals::for_each_goal_text(ws.root, [&](const std::string& name, std::string_view text) {
    piece.clear();
    if (bytes.size() > 1) piece.push_back(',');
    goals::append_goal_text_json(piece, name, text);
    if (const auto need = bytes.size() + piece.size() + 1; need > bytes.capacity()) {
      bytes.reserve(std::max(need, 2 * bytes.capacity()));
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
    bytes.insert(bytes.end(), data, data + piece.size());  // same-typed pointers: copied as one block
  });
  bytes.push_back(']');
  return json::raw_json(std::move(bytes));
}

std::vector<journal::RecordSummary> ListMonthRecords::operator()(const Workspace& ws, std::int32_t year,
                                                                 std::int32_t month) const {
  if (month < 0) return {};  // no month folder can be named by a negative number
  return journal::list_month_records(ws.root, year, static_cast<std::uint32_t>(month));
}

std::vector<journal::RecordTreeYear> ReadRecordTree::operator()(const Workspace& ws) const {
  return journal::build_record_tree(ws.root);
}

std::optional<std::string> ReadDraft::operator()(const Workspace& ws) const {
  return journal::read_draft_text(*ws.opened());
}

Result<goals::Goal> ReadGoal::operator()(const Workspace& ws, const std::string& name) const {
  return goals::read_goal_file(ws.root, name);
}

Result<std::vector<journal::Todo>> ListTodos::operator()(const Workspace& ws) const {
  auto file = journal::load_todos(ws.root);
  if (!file) return fail(file.error());
  return std::move(file->todos);
}

derived::TopicBoardData ReadTopicBoard::operator()(const Workspace& ws) const {
  return derived::build_topic_board(ws.root);
}

Result<derived::GoalBoardData> ReadGoalBoard::operator()(const Workspace& ws) const {
  return derived::build_goal_board(ws.root);
}

graph::Graph ReadGraph::operator()(const Workspace& ws) const { return graph::load_graph(ws.root); }

graph::GraphInsights ReadGraphInsights::operator()(const Workspace& ws) const {
  // Straight from the file's text; from the loaded graph when the text needs the strict reader.
  std::optional<graph::GraphInsights> insights;
  const bool read = graph::load_graph_views(ws.root, [&](auto nodes, auto edges) {
    insights = graph::compute_graph_insights(nodes, edges);
  });
  if (!read) insights = graph::compute_graph_insights(graph::load_graph(ws.root));
  return std::move(*insights);
}

json::Json ReadMetrics::operator()(const Workspace& ws) const {
  return storage::metrics_to_json(storage::load_metrics(ws.root));
}

}  // namespace tesselog::usecases
