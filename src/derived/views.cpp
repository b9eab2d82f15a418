#include "derived/views.h"

#include <algorithm>
#include <map>
#include <set>

#include "goals/store.h"
#include "derived/rebuild.h"
#include "graph/store.h"
#include "journal/queries.h"
#include "stats/snapshot.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::derived {
namespace {

void log_failure(std::string_view step, const std::string& error) {
  log::get("tesselog_lib::storage::derived")->warn("[derived] {} failed (ignored): {}", step, error);
}

void run_step(std::string_view step, const Status& result) {
  if (!result) log_failure(step, result.error());
}

void write_today_snapshot(const fs::path& root) {
  stats::write_stats_snapshot(root, clock::today(), goals::list_goal_files(root));
}

Status ensure_topics_dir(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(storage::topics_dir(root), ec);
  if (ec) return fail("创建 topics 目录失败: " + ec.message());
  return {};
}

// The topic node an id names, if the first node with that id is a topic.
const graph::Node::Topic* topic_at(const graph::Graph& g, std::string_view id) {
  const graph::Node* n = graph::find_node(g, id);
  return n ? n->as<graph::Node::Topic>() : nullptr;
}

// Per topic name: the edges touching a topic node of that name whose two ends both
// exist (a self-edge once).
std::map<std::string, std::uint64_t> topic_counts(const graph::Graph& g) {
  std::set<std::string_view> ids;
  for (const auto& n : g.nodes) ids.insert(n.id());
  std::map<std::string, std::uint64_t> counts;
  for (const auto& e : g.edges) {
    if (!ids.contains(e.from) || !ids.contains(e.to)) continue;
    if (const auto* t = topic_at(g, e.from)) ++counts[t->name];
    if (e.to != e.from) {
      if (const auto* t = topic_at(g, e.to)) ++counts[t->name];
    }
  }
  return counts;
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
  std::vector<journal::Record> records;
  for (const auto& date : recent_dates(kGraphWindowDays)) {
    auto day = journal::read_day_records(root, date);
    if (!day) continue;
    std::move(day->begin(), day->end(), std::back_inserter(records));
  }
  return records;
}

Status rebuild_recent_graph(const fs::path& root) {
  auto saved = rebuild_graph_from_records(root, recent_records(root), goals::list_goal_files(root));
  if (!saved) return fail(saved.error());
  return {};
}

Status write_goals_index(const fs::path& root) {
  std::string text = "# 目标\n\n";
  for (const auto& goal : goals::list_goal_files(root)) {
    text += goal.name + " " + std::to_string(goal.progress) + "% " + goal.updated_at + "\n";
    for (const auto& child : goal.children) {
      text += "  " + child.name + " " + std::to_string(child.progress) + "%\n";
    }
    text += "\n";
  }
  if (auto w = storage::write_file_atomic(goals::goals_dir(root) / "_index.md", text); !w) {
    return fail("写入 goals/_index.md 失败: " + w.error().text());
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

Status write_topics_index(const fs::path& root) {
  const std::string text = topics_index_text(graph::load_graph(root));
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  if (auto w = storage::write_file_atomic(storage::topics_dir(root) / "_index.md", text); !w) {
    return fail("写入 topics/_index.md 失败: " + w.error().text());
  }
  return {};
}

std::vector<std::string> topic_linked_records(const graph::Graph& g, const graph::Node::Topic& topic) {
  std::vector<std::string> lines;
  for (const auto& e : g.edges) {
    if (e.from != topic.id && e.to != topic.id) continue;
    const std::string& other = e.from == topic.id ? e.to : e.from;
    const graph::Node* n = graph::find_node(g, other);
    if (const auto* r = n ? n->as<graph::Node::Record>() : nullptr) lines.push_back("- " + r->date + " " + r->title);
  }
  return lines;
}

std::string topic_page_text(const graph::Graph& g, const graph::Node::Topic& topic) {
  const auto lines = topic_linked_records(g, topic);
  std::string text = "# " + topic.name + "\n\n> " + std::to_string(lines.size()) + "次 | 派生自 graph.json\n\n## 出现记录\n\n";
  if (lines.empty()) text += "（暂无关联记录）\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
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

Status write_topic_files(const fs::path& root) {
  const graph::Graph g = graph::load_graph(root);
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  for (const auto& n : g.nodes) {
    const auto* topic = n.as<graph::Node::Topic>();
    if (!topic) continue;
    auto path = topic_page_path(root, topic->name);
    if (!path) continue;
    if (auto w = storage::write_file_atomic(*path, topic_page_text(g, *topic)); !w) {
      return fail("写入主题文件 " + topic->name + " 失败: " + w.error().text());
    }
  }
  return {};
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
    case DerivedChange::TopicRenamed:
      topics_index(), topic_files();
      break;
  }
}

}  // namespace tesselog::derived
