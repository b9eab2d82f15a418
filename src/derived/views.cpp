#include "derived/views.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "derived/rebuild.h"
#include "goals/store.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "stats/snapshot.h"
#include "storage/disk.h"
#include "topic_map/record_topic_map.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/names.h"
#include "util/text.h"

namespace tesselog::derived {

void run_step(std::string_view step, const Status& result) {
  if (!result) log::get("tesselog_lib::storage::derived")->warn("[derived] {} failed (ignored): {}", step, result.error());
}

namespace {

void write_today_snapshot(const fs::path& root) {
  stats::write_stats_snapshot(root, clock::today(), goals::list_goal_files(root, goals::GoalDetail::Headers));
}

Status ensure_topics_dir(const fs::path& root) {
  if (auto made = storage::make_folders(storage::topics_dir(root)); !made) {
    return fail(made.error().code(), "创建 topics 目录失败: " + made.error().detail);
  }
  return {};
}

// The first node of each id.
std::unordered_map<std::string_view, const graph::Node*> first_nodes(const graph::Graph& g) {
  std::unordered_map<std::string_view, const graph::Node*> out;
  out.reserve(g.nodes.size());
  for (const auto& n : g.nodes) out.try_emplace(n.id(), &n);
  return out;
}

template <class T>
const T* node_as(const std::unordered_map<std::string_view, const graph::Node*>& nodes, std::string_view id) {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second->as<T>();
}

// Per topic name: the edges touching a topic node of that name whose two ends both
// exist (a self-edge once).
std::map<std::string, std::uint64_t> topic_counts(const graph::Graph& g) {
  const auto nodes = first_nodes(g);
  std::map<std::string, std::uint64_t> counts;
  for (const auto& e : g.edges) {
    if (!nodes.contains(e.from) || !nodes.contains(e.to)) continue;
    if (const auto* t = node_as<graph::Node::Topic>(nodes, e.from)) ++counts[t->name];
    if (e.to != e.from) {
      if (const auto* t = node_as<graph::Node::Topic>(nodes, e.to)) ++counts[t->name];
    }
  }
  return counts;
}

// Per node id: the record lines ("- {date} {title}") of the edges touching it, in
// edge order, each edge's other end being a record node.
std::unordered_map<std::string_view, std::vector<std::string>> linked_record_lines(const graph::Graph& g) {
  const auto nodes = first_nodes(g);
  std::unordered_map<std::string_view, std::vector<std::string>> out;
  const auto add = [&](std::string_view id, std::string_view other) {
    if (const auto* r = node_as<graph::Node::Record>(nodes, other)) out[id].push_back("- " + r->date + " " + r->title);
  };
  for (const auto& e : g.edges) {
    add(e.from, e.to);
    if (e.to != e.from) add(e.to, e.from);
  }
  return out;
}

std::string topic_page_text(const graph::Node::Topic& topic, const std::vector<std::string>& lines) {
  std::string text = "# " + topic.name + "\n\n> " + std::to_string(lines.size()) + "次 | 派生自 graph.json\n\n## 出现记录\n\n";
  if (lines.empty()) text += "（暂无关联记录）\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Writes a file rebuilt from the data files, unless it already holds the text.
storage::StorageResult<void> write_rebuilt(const fs::path& path, const std::string& text) {
  if (auto old = storage::read_text_if_exists(path); old && *old && **old == text) return {};
  return storage::write_file_atomic(path, text, storage::FileMode::Normal, storage::Durability::Rebuilt);
}

}  // namespace

std::vector<std::string> recent_dates(int days) {
  const clock::Date today = clock::local_civil_date(clock::now());
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(days));
  for (int k = 0; k < days; ++k) out.push_back(clock::format_date(clock::add_days(today, -k)));
  return out;
}

std::vector<journal::Record> recent_records(const fs::path& root) {
  // One listing per month folder: each date's files, in folder order.
  std::map<std::string, std::vector<fs::path>> files_by_date;
  std::set<fs::path> listed;
  const auto dates = recent_dates(kGraphWindowDays);
  for (const auto& date : dates) {
    const auto ymd = journal::parse_ymd(date);
    if (!ymd) continue;
    const fs::path dir = journal::month_dir(root, ymd->year, ymd->month);
    if (!listed.insert(dir).second) continue;
    for (const auto& e : storage::disk().entries(dir)) {
      const std::string name = text::path_to_text(fs::path(e.name));
      if (name.size() < 11 || name[10] != '-' || !name.ends_with(".md")) continue;
      files_by_date[name.substr(0, 10)].push_back(dir / e.name);
    }
  }
  std::vector<journal::Record> records;
  for (const auto& date : dates) {
    auto it = files_by_date.find(date);
    if (it == files_by_date.end()) continue;
    std::vector<journal::Record> day;
    for (const auto& path : it->second) {
      auto body = storage::read_text_if_exists(path);
      if (!body || !*body) continue;
      const std::string name = text::path_to_text(path.filename());
      if (auto rec = journal::parse_record_markdown(**body, date, name)) day.push_back(std::move(*rec));
    }
    std::ranges::stable_sort(day, std::less<>{}, &journal::Record::time);
    std::move(day.begin(), day.end(), std::back_inserter(records));
  }
  return records;
}

Status rebuild_recent_graph(const fs::path& root) {
  auto saved = rebuild_graph_from_records(root, recent_records(root),
                                          goals::list_goal_files(root, goals::GoalDetail::Headers));
  if (!saved) return fail(saved.error());
  return {};
}

Status write_goals_index(const fs::path& root) {
  return write_goals_index(root, goals::list_goal_files(root, goals::GoalDetail::Headers));
}

Status write_goals_index(const fs::path& root, const std::vector<goals::Goal>& goals) {
  std::string text = "# 目标\n\n";
  for (const auto& goal : goals) {
    text += goal.name + " " + std::to_string(goal.progress) + "% " + goal.updated_at + "\n";
    for (const auto& child : goal.children) {
      text += "  " + child.name + " " + std::to_string(child.progress) + "%\n";
    }
    text += "\n";
  }
  if (auto w = write_rebuilt(goals::goals_dir(root) / "_index.md", text); !w) {
    return fail(w.error().code(), "写入 goals/_index.md 失败: " + w.error().text());
  }
  return {};
}

void sort_topic_counts(std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  std::ranges::stable_sort(counts, [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;  // std::string compares unsigned bytes
  });
}

std::string topics_index_text(const graph::Graph& g) {
  const auto counts = topic_counts(g);
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  for (const auto& n : g.nodes) {
    if (const auto* t = n.as<graph::Node::Topic>()) {
      auto it = counts.find(t->name);
      entries.emplace_back(t->name, it == counts.end() ? 0 : it->second);
    }
  }
  sort_topic_counts(entries);
  std::string text = "# 主题\n\n";
  for (const auto& [name, count] : entries) text += name + " " + std::to_string(count) + "次\n";
  return text;
}

Status write_topics_index(const fs::path& root) { return write_topics_index(root, graph::load_graph(root)); }

Status write_topics_index(const fs::path& root, const graph::Graph& g) {
  const std::string text = topics_index_text(g);
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  if (auto w = write_rebuilt(storage::topics_dir(root) / "_index.md", text); !w) {
    return fail(w.error().code(), "写入 topics/_index.md 失败: " + w.error().text());
  }
  return {};
}

std::vector<std::string> topic_linked_records(const graph::Graph& g, const graph::Node::Topic& topic) {
  auto lines = linked_record_lines(g);
  auto it = lines.find(topic.id);
  return it == lines.end() ? std::vector<std::string>{} : std::move(it->second);
}

std::string topic_page_text(const graph::Graph& g, const graph::Node::Topic& topic) {
  return topic_page_text(topic, topic_linked_records(g, topic));
}

std::optional<fs::path> topic_page_path(const fs::path& root, std::string_view name) {
  if (name == "_index" || text::contains_nul(name)) return std::nullopt;
  if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
  // A drive-like start ("C:") would be absolute elsewhere; refuse it everywhere.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const fs::path dir = storage::topics_dir(root).lexically_normal();
  const fs::path page = (storage::topics_dir(root) / (std::string(name) + ".md")).lexically_normal();
  const auto rel = page.lexically_relative(dir);
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return std::nullopt;
  return storage::topics_dir(root) / (std::string(name) + ".md");
}

Status write_topic_files(const fs::path& root) { return write_topic_files(root, graph::load_graph(root)); }

Status write_topic_files(const fs::path& root, const graph::Graph& g, bool only_changed) {
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  const auto lines = linked_record_lines(g);
  const std::vector<std::string> none;
  for (const auto& n : g.nodes) {
    const auto* topic = n.as<graph::Node::Topic>();
    if (!topic) continue;
    auto path = topic_page_path(root, topic->name);
    if (!path) continue;
    auto it = lines.find(topic->id);
    const std::string text = topic_page_text(*topic, it == lines.end() ? none : it->second);
    if (only_changed) {
      auto old = storage::read_text_if_exists(*path);
      if (old && *old && **old == text) continue;
    }
    if (auto w = storage::write_file_atomic(*path, text, storage::FileMode::Normal, storage::Durability::Rebuilt); !w) {
      return fail(w.error().code(), "写入主题文件 " + topic->name + " 失败: " + w.error().text());
    }
  }
  return {};
}

namespace {

// The graph saved by a rebuild step, or the graph on disk when the step failed.
graph::Graph rebuilt_or_stored(const fs::path& root, Result<graph::Graph>& rebuilt) {
  run_step("rebuild_graph", rebuilt ? Status{} : fail(rebuilt.error()));
  return rebuilt ? std::move(*rebuilt) : graph::load_graph(root);
}

std::vector<std::string> record_names(const std::vector<journal::Record>& records) {
  std::vector<std::string> names;
  names.reserve(records.size());
  for (const auto& r : records) names.push_back(r.filename);
  return names;
}

// Applies the changes to the topic map and answers the entries of the records the
// graph is rebuilt from, as the file now holds them (when the write fails, as it
// still holds them).
topic_map::RecordTopics edit_topics_step(const fs::path& root, const topic_map::RecordTopics& changes,
                                       const std::vector<journal::Record>& records) {
  auto edit = topic_map::RecordTopicMap(root).edit_of(changes, record_names(records));
  if (edit.written || !edit.status) run_step("update_record_topics", edit.status);
  return std::move(edit.kept);
}

}  // namespace

namespace {

// The graph's node label of a record, as the rebuild gives it.
std::string record_label(const journal::Record& r) { return names::record_slug(r.filename).value_or(r.title); }

// The goal a record links to in the graph: the part of its goal before any "/".
std::optional<std::string_view> linked_goal(const journal::Record& r) {
  if (!r.goal) return std::nullopt;
  const std::string_view goal = *r.goal;
  return goal.substr(0, goal.find('/'));
}

// Whether the graph was last saved on today's local date, so that the window of
// records it was rebuilt from has not moved since: its `version` is the UTC time of
// that save ("YYYY-MM-DDTHH:MM:SS[.fraction]+00:00").
bool saved_today(std::string_view version) {
  const auto day = clock::parse_date(version.substr(0, 10));
  if (!day || version.size() < 19 || version[10] != 'T' || !version.ends_with("+00:00")) return false;
  const auto digits = [&](std::size_t from) {
    const int a = version[from] - '0', b = version[from + 1] - '0';
    return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
  };
  const int h = digits(11), m = digits(14), sec = digits(17);
  if (h < 0 || m < 0 || sec < 0) return false;
  const clock::TimePoint saved = std::chrono::sys_days{*day} + std::chrono::hours{h} + std::chrono::minutes{m} +
                                 std::chrono::seconds{sec};
  return clock::local_civil_date(saved) == clock::local_civil_date(clock::now());
}

// Whether the graph is laid out as a rebuild lays it out, so that a rebuild from
// the same inputs gives it back unchanged: the topic nodes first, then one node per
// goal in the goals' order with their progress, then record nodes of the window's
// dates only; every edge with a topic at one end before every other edge (a rebuild
// keeps the former in place and appends the latter).
bool laid_out_as_rebuilt(const graph::Graph& g, const std::vector<goals::Goal>& goals) {
  const auto dates = recent_dates(kGraphWindowDays);
  std::unordered_set<std::string_view> window(dates.begin(), dates.end());
  std::unordered_set<std::string_view> topics;
  std::size_t at = 0;
  for (; at < g.nodes.size() && g.nodes[at].as<graph::Node::Topic>(); ++at) topics.insert(g.nodes[at].id());
  for (const auto& goal : goals) {
    const auto* node = at < g.nodes.size() ? g.nodes[at].as<graph::Node::Goal>() : nullptr;
    if (!node || node->name != goal.name || node->progress != goal.progress) return false;
    ++at;
  }
  for (; at < g.nodes.size(); ++at) {
    const auto* node = g.nodes[at].as<graph::Node::Record>();
    if (!node || !window.contains(node->date)) return false;
  }
  bool other_seen = false;
  for (const auto& e : g.edges) {
    const bool topic_edge = topics.contains(e.from) || topics.contains(e.to);
    if (topic_edge && other_seen) return false;
    other_seen = other_seen || !topic_edge;
  }
  return true;
}

// Whether a rebuild after this save would make the graph already on disk: the
// record is the one its file held (same file, read as a record), every field the
// graph shows of it (date, time, label, goal) is unchanged, its topics entry was
// left as it was, and the graph was saved today (its window has not moved since)
// and is laid out as a rebuild leaves it. Answers that graph then.
std::optional<graph::Graph> graph_unchanged_by_save(const fs::path& root, const journal::Record& record,
                                                    const std::optional<goals::EarlierRecord>& earlier,
                                                    const std::optional<std::string>& moved_from,
                                                    const topic_map::RecordTopicsEdit& topics,
                                                    const std::vector<goals::Goal>& goals) {
  if (!earlier || !earlier->goal_known || moved_from || topics.written || !topics.status) return std::nullopt;
  const journal::Record& was = earlier->record;
  if (was.filename != record.filename || was.date != record.date || was.time != record.time ||
      record_label(was) != record_label(record) || linked_goal(was) != linked_goal(record)) {
    return std::nullopt;
  }
  graph::Graph g = graph::load_graph(root);
  if (!saved_today(g.version) || !laid_out_as_rebuilt(g, goals)) return std::nullopt;
  return g;
}

}  // namespace

void after_record_saved(const fs::path& root, const journal::Record& record,
                        const std::optional<goals::EarlierRecord>& earlier,
                        const std::optional<std::string>& moved_from) {
  topic_map::RecordTopics changes;
  if (moved_from && *moved_from != record.filename) changes[*moved_from] = {};
  changes[record.filename] = record.topics;
  // A save that leaves its entries as the map holds them (an edit that keeps its
  // topics) has nothing to write there: the map is searched, not read whole.
  const bool topics_held = topic_map::RecordTopicMap(root).holds(changes);
  topic_map::RecordTopicsEdit edit;
  std::optional<std::vector<journal::Record>> records;
  if (!topics_held) {
    // The graph follows a changed map: its records are read first, so that the edit
    // answers their entries.
    records = recent_records(root);
    edit = topic_map::RecordTopicMap(root).edit_of(changes, record_names(*records));
    if (edit.written || !edit.status) run_step("update_record_topics", edit.status);
  }
  goals::GoalTexts goal_texts;
  run_step("place_record_in_goal", goals::place_record_in_goal(root, earlier, record, &goal_texts));

  const auto goals = goals::list_goal_files(root, goals::GoalDetail::Headers, &goal_texts);
  // An edit that changes nothing the graph shows leaves the graph as it is: the
  // window's records are not read again, nor the graph written.
  std::optional<graph::Graph> g = graph_unchanged_by_save(root, record, earlier, moved_from, edit, goals);
  if (!g) {
    if (!records) records = recent_records(root);
    // The topic map's entries of the window's records, found without reading it whole.
    if (topics_held) edit.kept = topic_map::RecordTopicMap(root).named(record_names(*records));
    auto rebuilt = rebuild_graph_from_records(root, *records, goals, edit.kept);
    g = rebuilt_or_stored(root, rebuilt);
  }
  run_step("refresh_goals_index", write_goals_index(root, goals));
  run_step("refresh_topics_index", write_topics_index(root, *g));
  stats::write_stats_snapshot(root, clock::today(), goals);
}

void after_record_deleted(const fs::path& root, const std::string& filename,
                          const std::optional<goals::EarlierRecord>& earlier) {
  const auto records = recent_records(root);
  const auto topics = edit_topics_step(root, {{filename, {}}}, records);
  goals::GoalTexts goal_texts;
  if (earlier) {
    auto removed = goals::remove_record_from_goals(root, *earlier, &goal_texts);
    run_step("remove_record_from_goals", removed ? Status{} : fail(removed.error()));
  }
  const auto goals = goals::list_goal_files(root, goals::GoalDetail::Headers, &goal_texts);
  auto rebuilt = rebuild_graph_from_records(root, records, goals, topics);
  const graph::Graph g = rebuilt_or_stored(root, rebuilt);
  run_step("refresh_goals_index", write_goals_index(root, goals));
  run_step("refresh_topics_index", write_topics_index(root, g));
  run_step("refresh_topic_files", write_topic_files(root, g, true));
}

void refresh_derived_views(const fs::path& root, DerivedChange kind) {
  const auto rebuild = [&] { run_step("rebuild_graph", rebuild_recent_graph(root)); };
  const auto goals_index = [&] { run_step("refresh_goals_index", write_goals_index(root)); };
  const auto topics_index = [&] { run_step("refresh_topics_index", write_topics_index(root)); };
  const auto topic_files = [&] { run_step("refresh_topic_files", write_topic_files(root)); };
  switch (kind) {
    case DerivedChange::Full:
      rebuild(), goals_index(), topics_index(), topic_files();
      write_today_snapshot(root);
      break;
    case DerivedChange::RecordDeleted:
      rebuild(), goals_index(), topics_index(), topic_files();
      break;
    case DerivedChange::GoalCreated:
    case DerivedChange::GoalDeleted:
      goals_index(), rebuild();
      break;
    case DerivedChange::GoalProgress:
    case DerivedChange::GoalRenamed:
      goals_index();
      break;
    case DerivedChange::TopicLinks:
    case DerivedChange::TopicRenamed: {
      // One reading of the graph for both steps; a topic change alters only the
      // pages of the topics it touches, so only the pages whose text differs from
      // the file are written (a missing or stale page is written too).
      const graph::Graph g = graph::load_graph(root);
      run_step("refresh_topics_index", write_topics_index(root, g));
      run_step("refresh_topic_files", write_topic_files(root, g, true));
      break;
    }
  }
}

}  // namespace tesselog::derived
